// The real module loaded by qjs from its .so.
import * as ns from "../../build/commonClass.so";
import { commonClass } from "../../build/commonClass.so";
import { check, eq, done } from "./check.mjs";

eq(Object.keys(ns), ["commonClass"], "one export");
const c = new commonClass();
const proto = Object.getPrototypeOf(c);
// The names and lengths are checked in tests/unit/frame_test.cpp, the
// documents against them in tests/methods/documented.mjs.
const names = Object.getOwnPropertyNames(proto);
check(names.length > 0 && names.every((n) => typeof proto[n] === "function"), "methods, all functions");
eq(Object.getPrototypeOf(new commonClass(1, 2)) === proto, true, "shared prototype");
let threw = false;
try { commonClass(); } catch (e) { threw = e instanceof TypeError; }
check(threw, "calling without new throws a TypeError");
done("frame");
