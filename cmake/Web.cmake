# The browser build (emcmake): every object takes part in C++ exceptions,
# and with ZANDORA_WEB_THREADS in a shared memory, which wasm-ld allows only
# when all of them were compiled for it.
option(ZANDORA_WEB_THREADS "Browser build with deflate workers (needs a cross-origin isolated page)" OFF)
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
if(ZANDORA_WEB_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()
set(ZANDORA_GUI OFF CACHE BOOL "" FORCE)
set(ZANDORA_TESTS OFF CACHE BOOL "" FORCE)
set(ZANDORA_BENCH OFF CACHE BOOL "" FORCE)
