# Packages made by CPack from the install components (cmake/Install.cmake):
# `cpack` makes the archives, `cpack -G DEB` the Debian packages.
# Cross builds must strip with the target's strip: CMake takes binutils
# prefixed like the compiler (aarch64-linux-gnu-gcc: aarch64-linux-gnu-strip).
if(CMAKE_CROSSCOMPILING AND CMAKE_STRIP AND COMMONCLASS_TRIPLE)
  get_filename_component(_cc_strip_name "${CMAKE_STRIP}" NAME)
  if(NOT _cc_strip_name MATCHES "^${COMMONCLASS_TRIPLE}-")
    message(WARNING "cross build with strip ${CMAKE_STRIP}, not ${COMMONCLASS_TRIPLE}-strip: "
                    "pass -DCMAKE_STRIP=<the target's strip>")
  endif()
endif()

set(CPACK_PACKAGE_NAME commonclass)
set(CPACK_PACKAGE_VENDOR "commonclass developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commonClass QuickJS module, its headers and the host tools")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ)
# Named after the target triple where there is one (cross builds).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_cc_arch ${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(_cc_arch ${CMAKE_SYSTEM_PROCESSOR}-linux)
endif()
set(COMMONCLASS_PACKAGE_ARCH ${_cc_arch})
set(CPACK_PACKAGE_FILE_NAME "commonclass-${PROJECT_VERSION}-${COMMONCLASS_PACKAGE_ARCH}")
set(CPACK_STRIP_FILES ON)
# Then no .comment in the binaries, and static libraries stripped of their
# debugging sections too, in the archives as in the Debian packages.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_strip.cmake)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# Both archives unpack into one folder, commonclass-<version>-<triple>/, so that
# unpacked together they make a host install.
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL ${_cc_components})

# ---- Debian packages: one per component, installed under /usr
#   commonclass               module   the module
#   commonclass-selftest      selftest the device self-test
#   commonclass-dev           devel    headers, libraries, CMake and pkg-config files, type declarations
#   commonclass-host-standin  standin  the host stand-in, in its private folder
#   commonclass-qjs           tools    qjs
# The module is loaded by path, not linked, and has no soname, so its package
# is named after the project rather than lib<soname>. The stand-in and qjs
# are separate packages: qjs alone may go on a device without a QuickJS host
# of its own, the stand-in never. The self-test is one too, so that an image
# can leave it out.
set(COMMONCLASS_PACKAGE_CONTACT "commonclass developers <maintainers@commonclass.example>"
  CACHE STRING "Maintainer of the Debian packages (Name <address>)")
set(CPACK_PACKAGE_CONTACT "${COMMONCLASS_PACKAGE_CONTACT}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE commonclass)
# -dev and -selftest: Depends: commonclass (= <version>)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(_cc_deb_components module selftest devel standin tools)
set(_cc_deb_names commonclass commonclass-selftest commonclass-dev commonclass-host-standin
  commonclass-qjs)
set(_cc_deb_sections libs misc libdevel libs interpreters)
foreach(c n s IN ZIP_LISTS _cc_deb_components _cc_deb_names _cc_deb_sections)
  string(TOUPPER ${c} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${n})
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${s})
endforeach()
# ---- Debian packages: multiarch
# With a multiarch folder for the target (cmake/Install.cmake), the Debian
# packages install what goes in the library folder under /usr/lib/<triplet>
# (cpack_config.cmake asks the install for it), and the module, -dev and
# stand-in packages are Multi-Arch: same, so that those of several
# architectures install side by side: their other files are the same on
# every architecture. CPack has no variable for the field; it goes on a line
# of its own after Section.
set(CPACK_COMMONCLASS_INSTALL_LIBDIR "")
set(_cc_deb_module_dir "${COMMONCLASS_MODULE_DIR}")
if(COMMONCLASS_MULTIARCH_LIBDIR MATCHES "^lib/[^/]+$")
  set(CPACK_COMMONCLASS_INSTALL_LIBDIR "${COMMONCLASS_MULTIARCH_LIBDIR}")
  set(_cc_deb_module_dir "lib/<triplet>/qjs")
  foreach(c MODULE DEVEL STANDIN)
    string(APPEND CPACK_DEBIAN_${c}_PACKAGE_SECTION "\nMulti-Arch: same")
    # Read by cmake/debian/cpack_post_build.cmake, whose -dbgsym packages
    # take their package's field (CPack itself does not read it).
    set(CPACK_DEBIAN_${c}_PACKAGE_MULTIARCH same)
  endforeach()
endif()
# First line the synopsis, then the long description, the same on every
# architecture.
set(_cc_import "")
if(_cc_deb_module_dir AND NOT IS_ABSOLUTE "${_cc_deb_module_dir}")
  set(_cc_import "\nScripts import it as /usr/${_cc_deb_module_dir}/commonClass.so.")
  if(CPACK_COMMONCLASS_INSTALL_LIBDIR)
    set(_cc_import "${_cc_import}\n<triplet> is the architecture's multiarch folder, such as\naarch64-linux-gnu (dpkg-architecture -qDEB_HOST_MULTIARCH).")
  endif()
endif()
set(CPACK_DEBIAN_MODULE_DESCRIPTION "QuickJS native module with device, crypto and shell methods
commonClass.so gives QuickJS scripts one class, commonClass: device
information, shell commands and reboot, Base64, BCC, MD5 and HMAC-MD5,
AES-128 with PKCS#7 padding, and AES and RSA through the device maker's
libraries.${_cc_import}
commonclass-selftest checks it on a device.

The module needs the device maker's libqelt-m-common.so and
libqelt-drv-soc.so. They come with the device image and no package holds
them, so this package does not depend on them; on a PC,
commonclass-host-standin stands in for them.")
# A module aligned for small pages (COMMONCLASS_MAX_PAGE_SIZE, a device
# build's) says so: kernels with larger pages, which some of the
# architecture's systems have (64 KiB on arm64), cannot load it.
if(COMMONCLASS_MAX_PAGE_SIZE)
  math(EXPR _cc_page_kib "${COMMONCLASS_MAX_PAGE_SIZE} / 1024")
  string(APPEND CPACK_DEBIAN_MODULE_DESCRIPTION "
.
This build of the module is aligned for ${_cc_page_kib} KiB pages: it loads
only on kernels whose page size is ${_cc_page_kib} KiB or less.")
endif()
set(CPACK_DEBIAN_MODULE_PACKAGE_SUGGESTS commonclass-selftest)
# For a PC install: the stand-in and qjs, where this build makes them.
if(NOT COMMONCLASS_MODULE_ONLY)
  string(APPEND CPACK_DEBIAN_MODULE_PACKAGE_SUGGESTS ", commonclass-host-standin, commonclass-qjs")
endif()
set(CPACK_DEBIAN_SELFTEST_DESCRIPTION "device self-test of the commonClass QuickJS module
/usr/share/commonclass/selftest.mjs calls every method of the module
installed beside it with known answers, through the device maker's
libraries, and reports per method what failed and why. Run it with the
device's QuickJS host: qjs /usr/share/commonclass/selftest.mjs. It never
reboots the device and writes only in a temporary folder it removes.")
set(CPACK_DEBIAN_DEVEL_DESCRIPTION "development files for the commonClass QuickJS module
Headers and the AES-128 engine for native callers, the CMake package
(find_package(commonclass)) and pkg-config files, and the TypeScript
declarations of the module for script authors.")
set(CPACK_DEBIAN_STANDIN_DESCRIPTION "host stand-in for the device libraries of commonClass
libqelt-m-common.so and libqelt-drv-soc.so for PCs and emulators, so that
scripts using the commonClass module run and can be tested off the device;
device scenario files set what they answer. They live in a private folder
and never replace the device maker's libraries. Not for devices.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "QuickJS interpreter able to load native modules
The qjs command of the engine the module is built against
(${QUICKJS_FLAVOR} ${QUICKJS_VERSION}), linked so that it loads .so modules
such as commonClass. For PCs and emulators, or for a device image
without a QuickJS host of its own.")
# A distribution's quickjs package ships /usr/bin/qjs too.
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONFLICTS quickjs)

# Architecture: the target's Debian name, never the build machine's (which
# is what CPack asks dpkg for when none is set).
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(_cc_cpu ${CMAKE_SYSTEM_PROCESSOR})
  set(_cc_deb_arch "")
  if(_cc_cpu MATCHES "^(x86_64|amd64|AMD64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_cc_deb_arch amd64)
  elseif(_cc_cpu MATCHES "^(i[3-6]86|x86)$")
    set(_cc_deb_arch i386)
  elseif(_cc_cpu MATCHES "^(aarch64|arm64|ARM64)$")
    set(_cc_deb_arch arm64)
  elseif(_cc_cpu MATCHES "^arm")
    # 32-bit ARM: armhf passes floating-point arguments in VFP registers,
    # armel does not; the compiler says which it does.
    include(CheckSymbolExists)
    check_symbol_exists(__ARM_PCS_VFP "" COMMONCLASS_ARM_PCS_VFP)
    if(COMMONCLASS_ARM_PCS_VFP)
      set(_cc_deb_arch armhf)
    else()
      set(_cc_deb_arch armel)
    endif()
  elseif(_cc_cpu MATCHES "^(riscv64|s390x)$")
    set(_cc_deb_arch ${_cc_cpu})
  elseif(_cc_cpu MATCHES "^(ppc64le|powerpc64le)$")
    set(_cc_deb_arch ppc64el)
  endif()
  if(_cc_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_cc_deb_arch})
  else()
    message(WARNING "no Debian architecture known for processor ${_cc_cpu}: "
                    "pass -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=<architecture> for `cpack -G DEB`")
  endif()
endif()

# The self-test is a script that holds the way from its folder to the
# module's: the same on every architecture when the library folder is
# `lib` or the multiarch lib/<triplet> (the script then finds the triplet
# of the interpreter running it), so one package (Architecture: all) serves
# them all. A lib64 names where this build's module goes, which other
# architectures do not share: then it is of the module's architecture, like
# the module's package it depends on.
get_filename_component(_cc_libdir_name "${CMAKE_INSTALL_LIBDIR}" NAME)
if(_cc_libdir_name STREQUAL "lib" OR CMAKE_INSTALL_LIBDIR STREQUAL "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  set(CPACK_DEBIAN_SELFTEST_PACKAGE_ARCHITECTURE all)
endif()

# Depends: cpack_pre_build.cmake asks dpkg-shlibdeps for the packages that
# hold the libraries each package's binaries need, which works for cross
# builds too when the target's libc6 is installed (multiarch: libc6:armhf).
# The device libraries belong to no package and give no dependency. Where
# dpkg-shlibdeps is missing or cannot see the target's C library, the
# dependencies below are used. (CPack's own dpkg-shlibdeps call is off: it
# also adds ldconfig calls to a package with a shared object anywhere under
# /usr/lib/*/, such as the module, which has no soname for ldconfig to link.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMMONCLASS_MODULE_DEPENDS libc6)
set(CPACK_COMMONCLASS_STANDIN_DEPENDS "libc6, libgcc-s1, libssl3, libstdc++6")
set(CPACK_COMMONCLASS_TOOLS_DEPENDS libc6)

# ---- What the Debian packages hold besides the files they install
# A Debian revision of the project's version: <version>-1 unless given
# (-DCPACK_DEBIAN_PACKAGE_RELEASE=2 for a rebuild of the same source; empty
# for a native package, whose only changelog is the Debian one). With a
# revision /usr/share/doc/<package>/ has the project's CHANGELOG.md as
# changelog.gz and the packaging's entry as changelog.Debian.gz.
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_RELEASE)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# A <package>-dbgsym package per package with binaries: their debugging
# sections under /usr/lib/debug/.build-id/, where gdb finds them by the
# binaries' build IDs (debian/cpack_config.cmake). Needs dpkg-deb and the
# target's objcopy; -DCOMMONCLASS_DEBIAN_DBGSYM=OFF leaves them out.
option(COMMONCLASS_DEBIAN_DBGSYM "cpack -G DEB makes <package>-dbgsym packages" ON)
set(CPACK_COMMONCLASS_DEBUGINFO_PACKAGE ${COMMONCLASS_DEBIAN_DBGSYM})
set(CPACK_COMMONCLASS_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_COMMONCLASS_READELF ${CMAKE_READELF})
set(CPACK_COMMONCLASS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_COMMONCLASS_SOURCE_DATE ${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)

# The copyright file of every package, in Debian's machine-readable format:
# the project's licence and QuickJS's (the engine's header code is in the
# module, the engine in qjs).
function(_cc_dep5_copyright file out)  # the "Copyright" lines of a licence
  file(STRINGS ${file} lines ENCODING UTF-8 REGEX "^[ \t]*Copyright[ \t]+(\\([cC]\\)[ \t]+)?[0-9]")
  list(TRANSFORM lines REPLACE "^[ \t]*Copyright[ \t]+(\\([cC]\\)[ \t]+)?" "")
  if(NOT lines)
    set(lines "the authors named in the licence below")
  endif()
  list(JOIN lines "\n " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(_cc_dep5_text text out)  # text as the continuation lines of a field
  string(REPLACE "\r" "" text "${text}")
  string(STRIP "${text}" text)
  while(text MATCHES "\n[ \t]*\n")
    string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  endwhile()
  string(REPLACE "\n" "\n " text " ${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
# An MIT licence is "Expat" in that format; its terms are given once, from
# the project's LICENSE, below its copyright lines.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _cc_license)
string(FIND "${_cc_license}" "Permission is hereby granted" _cc_at)
if(_cc_at LESS 0)
  message(FATAL_ERROR "${PROJECT_SOURCE_DIR}/LICENSE is not the MIT licence the Debian copyright file names")
endif()
string(SUBSTRING "${_cc_license}" ${_cc_at} -1 _cc_terms)
_cc_dep5_text("${_cc_terms}" DEB_EXPAT_TERMS)
_cc_dep5_copyright(${PROJECT_SOURCE_DIR}/LICENSE DEB_COPYRIGHT)
set(DEB_CONTACT "${COMMONCLASS_PACKAGE_CONTACT}")
# The engine is not in this source tree: one paragraph covers both, and
# its comment says what of the engine the packages carry.
if(QUICKJS_SOURCE_DIR)
  set(_cc_qjs_origin "the QuickJS tree the build was given")
else()
  set(_cc_qjs_origin "the npm package ${QUICKJS_NPM_PACKAGE}")
endif()
if(QUICKJS_VERSION AND NOT QUICKJS_VERSION STREQUAL "unknown")
  set(_cc_qjs_engine "The QuickJS engine (${QUICKJS_FLAVOR} ${QUICKJS_VERSION})")
else()
  set(_cc_qjs_engine "The QuickJS engine")
endif()
if(COMMONCLASS_MODULE_ONLY)
  set(_cc_qjs_use "commonClass.so carries the inline functions of its quickjs.h.")
else()
  set(_cc_qjs_use "qjs is built from it, and commonClass.so carries the inline\nfunctions of its quickjs.h.")
endif()
_cc_dep5_text("${_cc_qjs_engine} is not part of this source:\nthe build takes it from ${_cc_qjs_origin}.\n${_cc_qjs_use}"
  DEB_QUICKJS_COMMENT)
if(QUICKJS_LICENSE_FILE)
  _cc_dep5_copyright(${QUICKJS_LICENSE_FILE} DEB_QUICKJS_COPYRIGHT)
  file(READ ${QUICKJS_LICENSE_FILE} _cc_qjs_license)
  if(_cc_qjs_license MATCHES "Permission is hereby granted, free of charge")
    set(DEB_LICENSE Expat)
    set(DEB_QUICKJS_LICENSE "")
  else()
    _cc_dep5_text("${_cc_qjs_license}" _cc_qjs_text)
    set(DEB_LICENSE "Expat and QuickJS")
    set(DEB_QUICKJS_LICENSE "\n\nLicense: QuickJS\n${_cc_qjs_text}")
  endif()
else()
  # A module-only build against a tree without a licence notice.
  set(DEB_QUICKJS_COPYRIGHT "the QuickJS authors")
  set(DEB_LICENSE Expat)
  set(DEB_QUICKJS_LICENSE "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)

# What the Debian packages hold differently from the archives, applied by
# debian/cpack_config.cmake and debian/cpack_pre_build.cmake when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/cpack_config.cmake)
set(CPACK_COMMONCLASS_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_COMMONCLASS_DEB_COPYRIGHT ${PROJECT_BINARY_DIR}/debian/copyright)
set(CPACK_COMMONCLASS_DOCDIR ${COMMONCLASS_DOCDIR})
set(CPACK_COMMONCLASS_STRIP ${CMAKE_STRIP})

include(CPack)
cpack_add_component_group(device DESCRIPTION "What a device image or a native caller needs")
cpack_add_component(module GROUP device)
# No group: an archive of its own, commonclass-<version>-<triple>-selftest.tar.gz.
cpack_add_component(selftest DEPENDS module)
cpack_add_component(devel GROUP device DEPENDS module)
if(NOT COMMONCLASS_MODULE_ONLY)
  cpack_add_component_group(host-tools DESCRIPTION "The host stand-in and qjs, for PCs and emulators")
  cpack_add_component(standin GROUP host-tools)
  cpack_add_component(tools GROUP host-tools)
endif()
