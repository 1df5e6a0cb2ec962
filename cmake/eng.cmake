# Shared build helpers.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-exceptions)
if(ENG_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  add_compile_definitions(ENG_ASAN=1)
endif()
if(ENG_TSAN)
  # Only the tests labelled tsan are built and run here: no guest contexts (their stack
  # switches are beyond ThreadSanitizer).
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(ENG_TSAN=1)
endif()
if(ENG_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(ENG_ASAN=1 ENG_FUZZING=1)
endif()

# eng_add_library(<name> [DEPS libs...] [EXCLUDE files...]): one static library per folder,
# from every .cpp in it but the excluded ones (a library of their own). The project root
# is the include root ("core/m68k_runtime.h").
function(eng_add_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(x ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(NOT srcs)
    # A layer with no code yet still links.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# All layer libraries, for programs and end-to-end tests. The layers call each other
# both ways (core drives host and sound; they read board memory), so they link as a group.
set(ENG_ALL_LIBS "$<LINK_GROUP:RESCAN,eng_core,eng_m68k,eng_romset,eng_sound,eng_render,eng_net,eng_host,eng_platform>")

# eng_add_test(<name> LABEL <label> [TIMEOUT s] [XVFB] [TSAN] SOURCES ... [LIBS ...] [PROPS ...]
#              [LOCKS resource ...])
# One GoogleTest executable; every test in it becomes a CTest test with a label and a timeout.
# TSAN: it runs no guest context, so the ThreadSanitizer stage runs it too (label tsan,
# target eng_tsan_tests).
# XVFB: the binary's main is tests/host/xvfb_main.cpp, which starts the tests under a
# virtual X display of their own.
# LOCKS: resource locks for every test (several allowed, e.g. two fixed ports).
function(eng_add_test name)
  cmake_parse_arguments(A "XVFB;TSAN" "LABEL;TIMEOUT" "SOURCES;LIBS;PROPS;LOCKS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 60)
  endif()
  if(A_XVFB)
    add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/host/xvfb_main.cpp)
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest Threads::Threads)
  else()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT} ${A_PROPS})
  if(A_LOCKS)
    # Through a file ctest reads after the discovered list: a list value does not survive
    # the discovery's properties.
    set(f ${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake)
    file(WRITE ${f} "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \"${A_LOCKS}\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${f})
  endif()
  if(A_TSAN)
    # A second label through a file ctest reads after the discovered list (a list value
    # does not survive the discovery's properties).
    set(f ${CMAKE_CURRENT_BINARY_DIR}/${name}_tsan_label.cmake)
    file(WRITE ${f} "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${A_LABEL};tsan\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${f})
    if(NOT TARGET eng_tsan_tests)
      add_custom_target(eng_tsan_tests)
    endif()
    add_dependencies(eng_tsan_tests ${name})
  endif()
endfunction()

# eng_add_bench(<name> SOURCES ... [LIBS ...]): Google Benchmark executable in bench/.
function(eng_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# eng_add_fuzz(<name> SOURCES ... [LIBS ...]): libFuzzer target (ENG_FUZZ builds only).
function(eng_add_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # The fuzz stage builds only these (eng_fuzz_targets), not the programs beside them.
  if(NOT TARGET eng_fuzz_targets)
    add_custom_target(eng_fuzz_targets)
  endif()
  add_dependencies(eng_fuzz_targets ${name})
endfunction()
