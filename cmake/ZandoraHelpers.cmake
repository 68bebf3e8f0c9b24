# zandora_library(name DIR dir LIBS ...): a static library of every .cpp in dir.
function(zandora_library name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# zandora_tests(DIR dir LIBS ...): one GoogleTest executable per *_test.cpp in
# dir, each test registered with CTest on its own so that ctest -j spreads them,
# named after its executable ("path_test.PathTest.Relative"), so that
# ctest -R path_test finds a suite by the name of its file.
function(zandora_tests)
  cmake_parse_arguments(ARG "" "DIR;WORKDIR" "LIBS;SUPPORT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    # A suite that forks, makes links or FIFOs or runs other programs through
    # the shell is POSIX's alone: labelled so on Linux, not built for Windows.
    set(labels portable)
    if(NOT stem IN_LIST ZANDORA_PORTABLE_TESTS)
      if(WIN32)
        continue()
      endif()
      set(labels posix-only)
    endif()
    add_executable(${stem} ${src} ${ARG_SUPPORT})
    target_link_libraries(${stem} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${stem} PRIVATE
      ZANDORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      ZANDORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set_target_properties(${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    # Under an emulator (wine) the first run also makes the emulator's
    # prefix, which takes far longer than listing the tests.
    set(discovery_timeout 5)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set(discovery_timeout 120)
    endif()
    gtest_discover_tests(${stem} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery_timeout} TEST_PREFIX "${stem}."
      PROPERTIES LABELS ${labels} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  endforeach()
endfunction()

# zandora_windows_resources(target DESCRIPTION text): a Windows program's
# manifest (cmake/windows/<target>.manifest), the programs' icon, drawn from
# the reader's picture, and the version Explorer shows.
function(zandora_windows_resources target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  set(rc_icon ${PROJECT_BINARY_DIR}/zandora.ico)
  if(NOT TARGET zandora_icon)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(
      OUTPUT ${rc_icon}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/windows/draw_ico.py
              ${PROJECT_SOURCE_DIR}/reader/tools/draw_icon.py ${rc_icon}
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/draw_ico.py ${PROJECT_SOURCE_DIR}/reader/tools/draw_icon.py
      VERBATIM)
    add_custom_target(zandora_icon DEPENDS ${rc_icon})
  endif()
  set(rc_manifest ${PROJECT_SOURCE_DIR}/cmake/windows/${target}.manifest)
  set(rc_name ${target})
  set(rc_description ${ARG_DESCRIPTION})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${rc_icon};${rc_manifest}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} zandora_icon)
endfunction()
