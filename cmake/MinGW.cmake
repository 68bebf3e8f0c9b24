# Cross-building the command line for 64-bit Windows with Debian's MinGW-w64
# (the -posix variant: its libstdc++ has std::thread). Libraries are looked
# for only in MinGW's own tree and in the prefix that scripts/windows-deps
# filled (ZANDORA_WINDOWS_PREFIX); programs such as the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(zandora_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${zandora_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${zandora_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${zandora_mingw}-windres)
set(CMAKE_AR ${zandora_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${zandora_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ZANDORA_WINDOWS_PREFIX AND DEFINED ENV{ZANDORA_WINDOWS_PREFIX})
  set(ZANDORA_WINDOWS_PREFIX $ENV{ZANDORA_WINDOWS_PREFIX})
endif()
# try_compile runs in a project of its own, which must see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZANDORA_WINDOWS_PREFIX)
# Qt for the window (scripts/windows-qt) is a prefix of its own; its tools
# (moc) are the host's Qt of the same version.
if(NOT ZANDORA_WINDOWS_QT AND DEFINED ENV{ZANDORA_WINDOWS_QT})
  set(ZANDORA_WINDOWS_QT $ENV{ZANDORA_WINDOWS_QT})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZANDORA_WINDOWS_QT)
if(ZANDORA_WINDOWS_QT)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${zandora_mingw} ${ZANDORA_WINDOWS_PREFIX} ${ZANDORA_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's MinGW zlib ships an import library for its DLL beside the static
# one, and the search would take the import library.
set(ZLIB_USE_STATIC_LIBS ON)

find_program(zandora_wine NAMES wine wine64)
if(zandora_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${zandora_wine})
endif()
