# Settings of the web build (GRAB_WEB), which emscripten compiles: exceptions on (the
# machine ends a program by unwinding it), and the link step given what Debian's
# emscripten 3.1.6 needs of the Node at hand, so that one build command does it all.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "GRAB_WEB needs emscripten: tools/build-web (or emcmake cmake -S . -B build-web -DGRAB_WEB=ON)")
endif()
set(GRAB_BENCH OFF CACHE BOOL "" FORCE)
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# emscripten's JavaScript tools load acorn, which Debian keeps in /usr/share/nodejs; a Node
# other than Debian's own does not look there.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
