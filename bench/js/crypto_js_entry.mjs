// The parts of crypto-js the benchmark compares with, as one ES module that
// esbuild bundles for qjs (bench/js/CMakeLists.txt, target crypto_js_bundle).
import CryptoJS from "crypto-js/core.js";
import "crypto-js/lib-typedarrays.js";
import "crypto-js/aes.js";
import "crypto-js/mode-ecb.js";

export default CryptoJS;
