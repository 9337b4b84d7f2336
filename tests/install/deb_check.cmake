# Checks the Debian packages of a build (cpack -G DEB):
#   - one package per component, named <package>_<version>_<arch>.deb, with
#     the target's Architecture (armhf, arm64, amd64: never the build
#     machine's in a cross build; "all" for commonclass-selftest exactly
#     when its script's way to the module is the same on every
#     architecture), a maintainer, and Depends: the C library's package for
#     every package with binaries, nothing for the device libraries,
#     commonclass of the same version for commonclass-dev and
#     commonclass-selftest;
#   - multiarch: Multi-Arch: same on commonclass, commonclass-dev and
#     commonclass-host-standin, whatever goes in the library folder under
#     /usr/lib/<triplet>/, and no file outside it, nor in a package of every
#     architecture, naming the triplet (tests/install/deb_multiarch.cmake
#     installs the packages of several architectures together);
#   - each package holds exactly what its component installs, under /usr,
#     its binaries stripped (no .comment either) and built for its
#     Architecture (with BIND_NOW, the stack protector and fortified calls
#     when the build took Debian's flags), and its own
#     /usr/share/doc/<package>/ with the copyright file, in Debian's
#     machine-readable format with the project's and QuickJS's licences;
#   - made again, the packages are the same bytes; they are xz-compressed,
#     carry the project's CHANGELOG.md as changelog.gz (with a Debian
#     revision, beside the packaging's changelog.Debian.gz dated from the
#     source, not from the time cpack ran), commonclass its README; every
#     package with binaries has a <package>-dbgsym package holding exactly
#     their debugging sections under /usr/lib/debug/.build-id/, each named
#     by its binary's build ID and debug link;
#   - all packages install together into a scratch root with its own dpkg
#     database (two packages holding one file would fail here), and the qjs
#     installed there runs a script importing the installed module, and the
#     installed self-test, against the installed stand-in;
#   - in a cross build, the toolchain file with that root as CMAKE_SYSROOT
#     finds the installed -dev package's static library both through
#     pkg-config and through find_package(commonclass).
#
# Variables: BUILD, WORK; optional: CC (the build's C compiler), CPACK,
# EMULATOR (runs the target's programs in a cross build; without it qjs runs
# only when the packages are of the build machine's architecture),
# QUICKJS_LICENSE (the engine's licence file, whose copyright lines the
# copyright files must name), TOOLCHAIN (a cross build's toolchain file: a
# consumer of commonclass-dev is then configured with it against the
# scratch root as its sysroot).
# The rest is read from the build's CMakeCache.txt and CPackConfig.cmake.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
function(cache_value name out)
  file(STRINGS ${BUILD}/CMakeCache.txt line REGEX "^${name}:[^=]*=")
  string(REGEX REPLACE "^[^=]*=" "" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()
function(fail)  # lists in the message are shown space-separated
  string(REPLACE ";" " " text "${ARGV}")
  message(FATAL_ERROR "${text}")
endfunction()

cache_value(CMAKE_HOME_DIRECTORY source)
cache_value(CMAKE_READELF readelf)
cache_value(CMAKE_AR ar)
cache_value(COMMONCLASS_DEBIAN_DBGSYM dbgsym)
cache_value(COMMONCLASS_DEBIAN_BUILDFLAGS hardened)  # built with Debian's flags
cache_value(COMMONCLASS_MAX_PAGE_SIZE page_size)  # the module's page alignment
# clang fortifies fewer calls than gcc (none of the printf family), and
# may leave a small library with none.
file(GLOB _recorded ${BUILD}/CMakeFiles/*/CMakeCCompiler.cmake)
set(compiler_id "")
if(_recorded)
  list(GET _recorded 0 _recorded)
  file(STRINGS ${_recorded} compiler_id REGEX "^set\\(CMAKE_C_COMPILER_ID \"")
  string(REGEX REPLACE "^set\\(CMAKE_C_COMPILER_ID \"([^\"]*)\"\\)$" "\\1" compiler_id "${compiler_id}")
endif()
# The C compiler: given, cached (native builds) or as CMake recorded it.
function(build_compiler out)
  file(GLOB recorded ${BUILD}/CMakeFiles/*/CMakeCCompiler.cmake)
  list(GET recorded 0 recorded)
  include(${recorded})
  set(${out} ${CMAKE_C_COMPILER} PARENT_SCOPE)
endfunction()
if(CC)
  set(cc ${CC})
else()
  cache_value(CMAKE_C_COMPILER cc)
  if(NOT cc)
    build_compiler(cc)
  endif()
endif()
if(NOT readelf)
  set(readelf readelf)
endif()
if(NOT ar)
  set(ar ar)
endif()
include(${BUILD}/CPackConfig.cmake)  # CPACK_COMPONENTS_ALL, the version
set(version ${CPACK_PACKAGE_VERSION})
set(changelog changelog.gz)
if(CPACK_DEBIAN_PACKAGE_RELEASE)  # a Debian revision
  string(APPEND version "-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  set(changelog changelog.Debian.gz)
endif()
find_program(DPKG dpkg REQUIRED)
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(DPKG_QUERY dpkg-query REQUIRED)
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
find_program(CPACK cpack HINTS ${cmake_bin} REQUIRED)

# The Debian architecture of the compiler's target, and the machine the
# ELF headers of its binaries name.
run("${cc} -dumpmachine" ${cc} -dumpmachine)
string(STRIP "${out}" target)
if(target MATCHES "^x86_64-.*linux-gnu$")
  set(arch amd64)
  set(machine "X86-64")
  set(triplet x86_64-linux-gnu)
elseif(target MATCHES "^aarch64-.*linux-gnu$")
  set(arch arm64)
  set(machine "AArch64")
  set(triplet aarch64-linux-gnu)
elseif(target MATCHES "^arm.*-linux-gnueabihf$")
  set(arch armhf)
  set(machine "ARM")
  set(triplet arm-linux-gnueabihf)
elseif(target MATCHES "^i[3-6]86-.*linux-gnu$")
  set(arch i386)
  set(machine "80386")
  set(triplet i386-linux-gnu)
else()
  fail("no Debian architecture known here for the target ${target}")
endif()

# Package of each component.
set(package_module commonclass)
set(package_selftest commonclass-selftest)
set(package_devel commonclass-dev)
set(package_standin commonclass-host-standin)
set(package_tools commonclass-qjs)

# Every build packages the module and its self-test, each on its own, so
# that an image can have the one without the other.
foreach(c module selftest)
  if(NOT c IN_LIST CPACK_COMPONENTS_ALL)
    fail("${BUILD} packages no component ${c} (${CPACK_COMPONENTS_ALL})")
  endif()
endforeach()

# Architecture of each package. The self-test is a script, but the build
# writes into it the way to the module's folder: one package serves every
# architecture only when that way leads to a folder named `lib` or to the
# multiarch lib/{triplet}, which the script resolves when it runs. A lib64
# makes it this build's.
foreach(c IN LISTS CPACK_COMPONENTS_ALL)
  set(arch_${c} ${arch})
endforeach()
file(READ ${BUILD}/selftest/selftest.mjs script)
if(NOT script MATCHES "\nconst INSTALLED_MODULE = \"([^\"\n]+)\";\n")
  fail("${BUILD}/selftest/selftest.mjs has no INSTALLED_MODULE line")
endif()
if(CMAKE_MATCH_1 MATCHES "(^|/)lib/({triplet}/)?qjs/commonClass\\.so$")
  set(arch_selftest all)
endif()

# Multiarch: the module, -dev and stand-in packages keep what goes in the
# library folder in /usr/lib/<triplet>/ and are Multi-Arch: same, so that
# those of several architectures install together; their other files, and
# those of the packages of every architecture, name no architecture.
if(NOT CPACK_COMMONCLASS_INSTALL_LIBDIR STREQUAL "lib/${triplet}")
  fail("${BUILD}: the Debian packages install to ${CPACK_COMMONCLASS_INSTALL_LIBDIR}, not lib/${triplet}")
endif()
foreach(c IN LISTS CPACK_COMPONENTS_ALL)
  set(multiarch_${c} no)  # as dpkg-deb reports a package without the field
endforeach()
set(multiarch_module same)
set(multiarch_devel same)
set(multiarch_standin same)
# The component installs compared with the packages below use their folder.
set(ENV{COMMONCLASS_INSTALL_LIBDIR} "${CPACK_COMMONCLASS_INSTALL_LIBDIR}")

# ---- the packages
run("cpack -G DEB" ${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK}/cpack)
file(GLOB debs RELATIVE ${WORK}/cpack ${WORK}/cpack/*.deb)
# Made again, from the same build: the same bytes.
run("cpack -G DEB again" ${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK}/cpack-again)
file(GLOB again RELATIVE ${WORK}/cpack-again ${WORK}/cpack-again/*.deb)
if(NOT again STREQUAL debs)
  fail("cpack -G DEB made\n  ${debs}\nthen\n  ${again}")
endif()
foreach(deb IN LISTS debs)
  file(SHA256 ${WORK}/cpack/${deb} one)
  file(SHA256 ${WORK}/cpack-again/${deb} two)
  if(NOT one STREQUAL two)
    fail("${deb} is not the same when made again from the same build (diffoscope shows why)")
  endif()
endforeach()
set(dbgsym_debs ${debs})
list(FILTER dbgsym_debs INCLUDE REGEX "-dbgsym_")
list(FILTER debs EXCLUDE REGEX "-dbgsym_")
set(expected "")
foreach(c IN LISTS CPACK_COMPONENTS_ALL)
  list(APPEND expected ${package_${c}}_${version}_${arch_${c}}.deb)
endforeach()
list(SORT debs)
list(SORT expected)
if(NOT debs STREQUAL expected)
  fail("cpack -G DEB made\n  ${debs}\nexpected\n  ${expected}")
endif()

file(READ ${source}/LICENSE license)
string(REGEX MATCHALL "Copyright[^\n]*" holders "${license}")
if(QUICKJS_LICENSE)
  file(STRINGS ${QUICKJS_LICENSE} qjs_holders ENCODING UTF-8 REGEX "Copyright")
  list(APPEND holders ${qjs_holders})
endif()
list(TRANSFORM holders REPLACE "^[ \t]*Copyright[ \t]+(\\([cC]\\)[ \t]+)?" "")

# The changelog's date: SOURCE_DATE_EPOCH's or the source's.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  include(${source}/cmake/SourceDate.cmake)
  commonclass_source_date(${source} epoch)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S \\+0000" UTC)  # as a regular expression
find_program(GZIP gzip REQUIRED)
set(with_binaries "")  # the packages that need a -dbgsym package

set(all_files "")
foreach(c IN LISTS CPACK_COMPONENTS_ALL)
  set(package ${package_${c}})
  set(deb ${WORK}/cpack/${package}_${version}_${arch_${c}}.deb)
  set(what "${package}_${version}_${arch_${c}}.deb")

  # Control fields.
  foreach(field Package Version Architecture Maintainer Depends Suggests Multi-Arch)
    execute_process(COMMAND ${DPKG_DEB} --field ${deb} ${field} OUTPUT_VARIABLE ${field}
      OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  if(NOT Package STREQUAL package OR NOT Version STREQUAL version OR NOT Architecture STREQUAL arch_${c})
    fail("${what}: Package ${Package}, Version ${Version}, Architecture ${Architecture},"
         "expected ${package}, ${version}, ${arch_${c}}")
  endif()
  if(NOT "${Multi-Arch}" STREQUAL "${multiarch_${c}}")
    fail("${what}: Multi-Arch \"${Multi-Arch}\", expected \"${multiarch_${c}}\"")
  endif()
  if(NOT Maintainer MATCHES "^[^<]+ <[^@>]+@[^>]+>$")
    fail("${what}: Maintainer \"${Maintainer}\" is not Name <address>")
  endif()
  if(Depends MATCHES "qelt")
    fail("${what}: Depends on the device libraries, which no package holds: ${Depends}")
  endif()
  if(c STREQUAL "devel" OR c STREQUAL "selftest")
    if(NOT Depends MATCHES "(^|, )commonclass \\(= ${version}\\)(,|$)")
      fail("${what}: Depends \"${Depends}\" lacks commonclass (= ${version})")
    endif()
  elseif(NOT Depends MATCHES "(^|, )libc6( |,|$)")
    fail("${what}: Depends \"${Depends}\" lacks libc6")
  endif()

  if(c STREQUAL "module")
    set(suggests commonclass-selftest)
    foreach(t standin tools)
      if(t IN_LIST CPACK_COMPONENTS_ALL)
        list(APPEND suggests ${package_${t}})
      endif()
    endforeach()
    list(JOIN suggests ", " suggests)
    if(NOT Suggests STREQUAL suggests)
      fail("${what}: Suggests \"${Suggests}\", expected \"${suggests}\"")
    endif()
  endif()
  set(multiarch_${package} "${Multi-Arch}")
  run("ar t ${what}" ${ar} t ${deb})
  if(NOT out MATCHES "(^|\n)data\\.tar\\.xz\n")
    fail("${what} is not compressed with xz:\n${out}")
  endif()
  # A module aligned for a device's pages says so, with the alignment its
  # segments have.
  if(c STREQUAL "module" AND page_size)
    math(EXPR kib "${page_size} / 1024")
    execute_process(COMMAND ${DPKG_DEB} --field ${deb} Description OUTPUT_VARIABLE description)
    string(REGEX REPLACE "\n [.]?" " " description "${description}")
    if(NOT description MATCHES "aligned for ${kib} KiB pages")
      fail("${what}: its module is linked for ${page_size}-byte pages, and its description does not "
           "say so:\n${description}")
    endif()
  endif()

  # No maintainer scripts or triggers: nothing of the packages needs them
  # (CPack would add ldconfig calls for the module's shared object).
  run("dpkg-deb --info ${what}" ${DPKG_DEB} --info ${deb})
  if(out MATCHES "[0-9] lines[ *]+(preinst|postinst|prerm|postrm|config|triggers) ")
    fail("${what} has a ${CMAKE_MATCH_1}:\n${out}")
  endif()

  # Files: what the component installs, under /usr, and the package's own
  # Debian documentation.
  run("dpkg-deb --contents ${what}" ${DPKG_DEB} --contents ${deb})
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(files "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[-l][^ ]+ [^ ]+ +[0-9]+ [^ ]+ [^ ]+ \\./([^ ]+)( -> [^ ]+)?$")
      list(APPEND files ${CMAKE_MATCH_1})
    elseif(NOT line MATCHES "^d")
      fail("${what}: not a file, link or folder: ${line}")
    endif()
  endforeach()
  foreach(f IN LISTS files)
    if(f IN_LIST all_files)
      fail("${what}: ${f} is in another package too")
    endif()
  endforeach()
  list(APPEND all_files ${files})
  set(docs usr/share/doc/${package}/copyright usr/share/doc/${package}/changelog.gz)
  if(CPACK_DEBIAN_PACKAGE_RELEASE)
    list(APPEND docs usr/share/doc/${package}/changelog.Debian.gz)
  endif()
  if(c STREQUAL "module")
    list(APPEND docs usr/share/doc/${package}/README.md.gz)
  endif()
  foreach(f IN LISTS docs)
    if(NOT f IN_LIST files)
      fail("${what}: no ${f}")
    endif()
  endforeach()
  set(debian_files ${files})
  list(FILTER debian_files INCLUDE REGEX "^usr/share/(doc|lintian)/")
  list(FILTER debian_files EXCLUDE REGEX
    "^usr/share/doc/${package}/(copyright|changelog(\\.Debian)?\\.gz|README\\.md\\.gz)$|^usr/share/lintian/overrides/${package}$")
  if(debian_files)
    fail("${what}: ${debian_files}: Debian keeps a package's documents in /usr/share/doc/${package}/")
  endif()
  list(FILTER files EXCLUDE REGEX "^usr/share/(doc|lintian)/")
  run("install of component ${c}" ${CMAKE_COMMAND} --install ${BUILD} --component ${c}
    --prefix ${WORK}/components/${c})
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${WORK}/components/${c}
    ${WORK}/components/${c}/*)
  list(FILTER installed EXCLUDE REGEX "^share/doc/")
  list(TRANSFORM installed PREPEND usr/)
  list(SORT installed)
  list(SORT files)
  if(NOT files STREQUAL installed)
    fail("${what} holds\n  ${files}\nbut component ${c} installs\n  ${installed}")
  endif()

  # Unpacked on its own: its binaries and its copyright file.
  set(tree ${WORK}/unpacked/${package})
  file(MAKE_DIRECTORY ${tree})
  run("dpkg-deb -x ${what}" ${DPKG_DEB} -x ${deb} ${tree})
  foreach(f IN LISTS files)
    if(f MATCHES "^usr/lib/" AND NOT f MATCHES "^usr/lib/${triplet}/")
      fail("${what}: ${f} is not in the multiarch folder usr/lib/${triplet}/")
    endif()
    if(NOT f MATCHES "^usr/lib/${triplet}/" AND (multiarch_${c} STREQUAL "same" OR arch_${c} STREQUAL "all"))
      file(STRINGS ${tree}/${f} named REGEX "lib/${triplet}([^A-Za-z0-9_-]|$)")
      if(named)
        fail("${what}: ${f}, which every architecture's package holds, names lib/${triplet}: ${named}")
      endif()
    endif()
    if(IS_SYMLINK ${tree}/${f})
      continue()
    endif()
    file(READ ${tree}/${f} magic LIMIT 8 HEX)
    if(magic MATCHES "^7f454c46")
      set(unstripped "\\.symtab|\\.debug_info")
    elseif(magic STREQUAL "213c617263683e0a")  # a static library keeps its symbols
      set(unstripped "\\.debug_info")
    else()
      continue()
    endif()
    if(arch_${c} STREQUAL "all")
      fail("${what}: ${f} is a binary in a package of every architecture")
    endif()
    run("readelf ${f}" ${readelf} -h -S -W ${tree}/${f})
    string(REGEX MATCHALL "Machine:[^\n]*" machines "${out}")
    list(FILTER machines EXCLUDE REGEX "${machine}")
    if(machines)
      fail("${what}: ${f} is not built for ${arch} (${machines})")
    endif()
    if(out MATCHES "${unstripped}")
      fail("${what}: ${f} is not stripped")
    endif()
    if(magic MATCHES "^7f454c46")
      list(APPEND with_binaries ${package})
      list(APPEND binaries_${package} ${f})
    endif()
    # No compiler notes; built with Debian's hardening when the build took
    # its flags: BIND_NOW, the stack protector, fortified calls. The module
    # alone binds lazily, so that it loads outside a QuickJS host too.
    if(out MATCHES "\\.comment")
      fail("${what}: ${f} keeps its .comment section")
    endif()
    if(c STREQUAL "module" AND page_size AND f MATCHES "/commonClass\\.so$")
      math(EXPR align "${page_size}" OUTPUT_FORMAT HEXADECIMAL)
      run("readelf -l ${f}" ${readelf} -l -W ${tree}/${f})
      string(REGEX MATCHALL "\n *LOAD [^\n]*" loads "${out}")
      list(FILTER loads EXCLUDE REGEX " ${align}$")
      if(loads)
        fail("${what}: ${f} has segments not aligned for ${page_size}-byte pages:${loads}")
      endif()
    endif()
    if(hardened AND magic MATCHES "^7f454c46")
      run("readelf -d ${f}" ${readelf} -d -W --dyn-syms ${tree}/${f})
      set(missing "")
      if(out MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*NOW")
        if(f MATCHES "/commonClass\\.so$")
          fail("${what}: ${f} binds at load time (BIND_NOW), and cannot load outside a QuickJS host")
        endif()
      elseif(NOT f MATCHES "/commonClass\\.so$")
        list(APPEND missing BIND_NOW)
      endif()
      if(NOT out MATCHES "UND __stack_chk_fail")
        list(APPEND missing "the stack protector (__stack_chk_fail)")
      endif()
      string(REGEX MATCHALL "UND __[a-z0-9_]+_chk" checked "${out}")
      list(FILTER checked EXCLUDE REGEX "__stack_chk")
      if(NOT checked AND NOT compiler_id STREQUAL "Clang")
        list(APPEND missing "fortified calls (__*_chk)")
      endif()
      if(missing)
        list(JOIN missing ", " missing)
        fail("${what}: ${f} is built without ${missing}")
      endif()
    endif()
  endforeach()
  file(READ ${tree}/usr/share/doc/${package}/copyright copyright)
  if(NOT copyright MATCHES "^Format: https://www\\.debian\\.org/doc/packaging-manuals/copyright-format/1\\.0/\n")
    fail("${what}: its copyright file is not in Debian's machine-readable format:\n${copyright}")
  endif()
  foreach(h IN LISTS holders)
    string(FIND "${copyright}" "${h}" at)
    if(at LESS 0)
      fail("${what}: its copyright file does not name ${h}:\n${copyright}")
    endif()
  endforeach()
  # Its paragraphs name only files of this source; the engine's part is
  # told, and a qjs only where one is built.
  string(REGEX MATCHALL "\nFiles: [^\n]*" paragraphs "${copyright}")
  if(NOT paragraphs STREQUAL "\nFiles: *" OR copyright MATCHES "unknown"
     OR NOT copyright MATCHES "QuickJS engine" OR NOT copyright MATCHES "\nLicense: Expat\n Permission is hereby granted")
    fail("${what}: its copyright file lacks the project's or QuickJS's licence:\n${copyright}")
  endif()
  if(copyright MATCHES "qjs is built" AND NOT "tools" IN_LIST CPACK_COMPONENTS_ALL)
    fail("${what}: its copyright file tells of a qjs this build does not make:\n${copyright}")
  endif()

  # The changelogs: the project's, and the packaging's of this version,
  # dated from the source.
  set(doc ${tree}/usr/share/doc/${package})
  run("gzip -dc changelog.gz" ${GZIP} -dc ${doc}/changelog.gz)
  set(upstream "${out}")
  set(debian_changelog "${out}")
  if(CPACK_DEBIAN_PACKAGE_RELEASE)
    file(READ ${source}/CHANGELOG.md text)
    if(NOT upstream STREQUAL text)
      fail("${what}: its changelog.gz is not the project's CHANGELOG.md")
    endif()
    run("gzip -dc changelog.Debian.gz" ${GZIP} -dc ${doc}/changelog.Debian.gz)
    set(debian_changelog "${out}")
  endif()
  if(NOT debian_changelog MATCHES "^commonclass \\(${version}\\) [^\n]*\n.*\n -- [^\n]+  ${changelog_date}\n$")
    fail("${what}: its Debian changelog is not one entry for ${version} dated ${changelog_date}:\n${debian_changelog}")
  endif()
  if(c STREQUAL "module")
    run("gzip -dc README.md.gz" ${GZIP} -dc ${doc}/README.md.gz)
    file(READ ${source}/README.md text)
    if(NOT out STREQUAL text)
      fail("${what}: its README.md.gz is not the project's README.md")
    endif()
  endif()
endforeach()

# ---- the -dbgsym packages: one per package with binaries, holding the
# debugging sections of exactly those binaries, found by build ID.
set(expected "")
if(dbgsym)
  list(REMOVE_DUPLICATES with_binaries)
  foreach(package IN LISTS with_binaries)
    list(APPEND expected ${package}-dbgsym_${version}_${arch}.deb)
  endforeach()
endif()
list(SORT expected)
if(NOT dbgsym_debs STREQUAL expected)
  fail("cpack -G DEB made the debug packages\n  ${dbgsym_debs}\nexpected\n  ${expected}")
endif()
foreach(package IN LISTS with_binaries)
  if(NOT dbgsym)
    break()
  endif()
  set(what ${package}-dbgsym_${version}_${arch}.deb)
  set(deb ${WORK}/cpack/${what})
  foreach(field Package Version Architecture Depends Section Auto-Built-Package Multi-Arch Build-Ids)
    execute_process(COMMAND ${DPKG_DEB} --field ${deb} ${field} OUTPUT_VARIABLE ${field}
      OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  if(NOT Package STREQUAL "${package}-dbgsym" OR NOT Version STREQUAL version OR NOT Architecture STREQUAL arch
     OR NOT Depends STREQUAL "${package} (= ${version})" OR NOT Section STREQUAL "debug"
     OR NOT Auto-Built-Package STREQUAL "debug-symbols" OR NOT Multi-Arch STREQUAL multiarch_${package})
    fail("${what}: Package ${Package}, Version ${Version}, Architecture ${Architecture}, Depends ${Depends}, "
         "Section ${Section}, Auto-Built-Package ${Auto-Built-Package}, Multi-Arch ${Multi-Arch}")
  endif()
  set(tree ${WORK}/unpacked/${package}-dbgsym)
  file(MAKE_DIRECTORY ${tree})
  run("dpkg-deb -x ${what}" ${DPKG_DEB} -x ${deb} ${tree})
  set(ids "")
  set(expected usr/share/doc/${package}-dbgsym)
  foreach(f IN LISTS binaries_${package})
    run("readelf ${f}" ${readelf} -n -S -W ${WORK}/unpacked/${package}/${f})
    if(NOT out MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      fail("${package}: ${f} has no build ID")
    endif()
    set(debug usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    list(APPEND ids ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
    list(APPEND expected ${debug})
    if(NOT out MATCHES "\\.gnu_debuglink")
      fail("${package}: ${f} has no debug link to ${debug}")
    endif()
    if(NOT EXISTS ${tree}/${debug})
      fail("${what}: no ${debug} for ${f}")
    endif()
    run("readelf ${debug}" ${readelf} -S -W ${tree}/${debug})
    if(NOT out MATCHES "\\.symtab")
      fail("${what}: ${debug} holds no symbols of ${f}")
    endif()
  endforeach()
  file(GLOB_RECURSE held LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/*)
  list(SORT held)
  list(SORT expected)
  list(SORT ids)
  string(REPLACE " " ";" Build-Ids "${Build-Ids}")
  list(SORT Build-Ids)
  if(NOT held STREQUAL expected OR NOT Build-Ids STREQUAL ids)
    fail("${what} holds\n  ${held}\nBuild-Ids ${Build-Ids}\nexpected\n  ${expected}\nBuild-Ids ${ids}")
  endif()
  if(NOT IS_SYMLINK ${tree}/usr/share/doc/${package}-dbgsym)
    fail("${what}: its documentation folder is not a link to ${package}'s")
  endif()
endforeach()
list(APPEND debs ${dbgsym_debs})
foreach(f IN LISTS all_files)
  if(f MATCHES "^usr/lib/([^/]+-linux-[^/]+/)?libqelt-")
    fail("${f} would replace the device maker's library")
  endif()
endforeach()

# ---- all installed together, with a dpkg database of the scratch root's own
set(root ${WORK}/root)
file(MAKE_DIRECTORY ${root}/var/lib/dpkg/info ${root}/var/lib/dpkg/updates ${root}/var/lib/dpkg/triggers)
file(TOUCH ${root}/var/lib/dpkg/status)
# The packages have no maintainer scripts, so dpkg needs none of the
# programs it otherwise looks for in PATH (ldconfig, in /sbin).
set(dpkg ${DPKG} --root=${root} --force-not-root --force-bad-path --log=${WORK}/dpkg.log)
execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE native OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT arch STREQUAL native)
  run("dpkg --add-architecture ${arch}" ${dpkg} --add-architecture ${arch})
endif()
set(names ${debs})
list(TRANSFORM debs PREPEND ${WORK}/cpack/)
# The libraries they depend on are the build machine's, not in this database.
run("dpkg -i of all packages" ${dpkg} --force-depends -i ${debs})
execute_process(COMMAND ${DPKG_QUERY} --admindir=${root}/var/lib/dpkg -W "-f=\${Package} \${Status}\n"
  OUTPUT_VARIABLE status)
foreach(c IN LISTS CPACK_COMPONENTS_ALL)
  if(NOT status MATCHES "(^|\n)${package_${c}} install ok installed\n")
    fail("${package_${c}} is not installed in ${root}:\n${status}")
  endif()
endforeach()

# A cross consumer of the AES library in the root: configured (the root has
# no C library to link with, so CMake's checks build static libraries) and
# one object compiled against it.
if(TOOLCHAIN AND "devel" IN_LIST CPACK_COMPONENTS_ALL)
  set(consumer ${WORK}/sysroot-consumer)
  file(WRITE ${consumer}/use.c "#include <commonclass/aes128.h>\nint use(void) { return 0; }\n")
  file(WRITE ${consumer}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(sysroot_consumer LANGUAGES C)
find_package(PkgConfig REQUIRED)
pkg_check_modules(AES REQUIRED IMPORTED_TARGET commonclass-aes128)
find_package(commonclass REQUIRED)
get_target_property(imported commonclass::aes128 LOCATION)
file(WRITE ${CMAKE_BINARY_DIR}/found.txt "${AES_LINK_LIBRARIES}
${imported}
")
add_library(use STATIC use.c)
target_link_libraries(use PRIVATE PkgConfig::AES commonclass::aes128)
]=])
  run("a consumer configured with ${TOOLCHAIN} against ${root}" ${CMAKE_COMMAND}
    -S ${consumer} -B ${consumer}/build -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_SYSROOT=${root}
    -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY)
  file(READ ${consumer}/build/found.txt found)
  set(library ${root}/usr/lib/${triplet}/libcommonclass-aes128.a)
  if(NOT found STREQUAL "${library}\n${library}\n")
    fail("the consumer in ${root} found, through pkg-config and find_package,\n${found}not ${library}")
  endif()
  run("the consumer's build" ${CMAKE_COMMAND} --build ${consumer}/build)
endif()

if(NOT "tools" IN_LIST CPACK_COMPONENTS_ALL)
  message(STATUS "Debian packages ${names}: ok (no qjs in this build)")
  return()
endif()
if(NOT arch STREQUAL native AND NOT EMULATOR)
  message(STATUS "Debian packages ${names}: ok (${arch} programs not run without EMULATOR)")
  return()
endif()
# The module where its package puts it, imported by that path.
file(GLOB_RECURSE module ${root}/usr/commonClass.so)
list(LENGTH module n)
if(NOT n EQUAL 1)
  fail("not one commonClass.so in ${root}/usr: ${module}")
endif()
file(WRITE ${WORK}/smoke.mjs
  "import { commonClass } from '${module}';\n"
  "const c = new commonClass();\n"
  "if (c.calculateBcc([1, 2]) !== 3) throw new Error('calculateBcc');\n"
  "if (typeof c.getUptime() !== 'number') throw new Error('getUptime');\n"
  "print('ok');\n")
execute_process(COMMAND ${EMULATOR} ${root}/usr/bin/qjs ${WORK}/smoke.mjs
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "ok\n")
  fail("the installed qjs does not run the installed module (${rc}):\n${out}\n${err}")
endif()
# Its child processes run under the emulator too (qemu-user, no binfmt).
set(children "")
if(EMULATOR)
  list(JOIN EMULATOR " " words)
  set(children --qjs "${words} ${root}/usr/bin/qjs")
endif()
execute_process(COMMAND ${EMULATOR} ${root}/usr/bin/qjs ${root}/usr/share/commonclass/selftest.mjs
  ${children} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  fail("the installed self-test failed (${rc}):\n${out}\n${err}")
endif()
message(STATUS "Debian packages ${names}: ok, installed together, qjs runs the module")
