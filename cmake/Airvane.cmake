# Shared build rules: warnings, sanitizers and the helpers every folder uses.

add_compile_options(-Wall -Wextra)
if(AIRVANE_WERROR)
  add_compile_options(-Werror)
endif()
if(AIRVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(AIRVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(AIRVANE_FUZZ)
  # Every object gets coverage instrumentation; only the fuzz targets link the fuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# airvane_library(NAME SOURCES_GLOB_DIR DEPS...)
# One static library per folder under common/: every .cpp of the folder (and its
# subfolders except those holding a CMakeLists.txt of their own) is compiled in.
function(airvane_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  target_compile_definitions(${name} PUBLIC AIRVANE_VERSION="${PROJECT_VERSION}")
endfunction()

include(GNUInstallDirs)
set(AIRVANE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# airvane_program(NAME SOURCES... DEPS ...): an executable of the program folder.
# Installed into the program folder under the prefix, with a link in bin/ (the
# program finds its folder through the link) and a manual page: the one in
# packaging/man/NAME.1 when there is one, else a page made from NAME --help.
function(airvane_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  add_dependencies(${name} airvane_program_files)
  install(TARGETS ${name} RUNTIME DESTINATION ${AIRVANE_INSTALL_DIR})

  set(links ${CMAKE_BINARY_DIR}/install-links)
  file(MAKE_DIRECTORY ${links})
  file(RELATIVE_PATH target /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${AIRVANE_INSTALL_DIR}/${name})
  file(CREATE_LINK ${target} ${links}/${name} SYMBOLIC)
  install(FILES ${links}/${name} DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(written ${CMAKE_SOURCE_DIR}/packaging/man/${name}.1)
  if(EXISTS ${written})
    install(FILES ${written} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    set(page ${CMAKE_BINARY_DIR}/man/${name}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DNAME=${name}
              -DVERSION=${PROJECT_VERSION} -DOUT=${page} -P ${AIRVANE_CMAKE_DIR}/ManPage.cmake
      DEPENDS ${name} ${AIRVANE_CMAKE_DIR}/ManPage.cmake
      COMMENT "Manual page of ${name}")
    add_custom_target(${name}_man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

include(GoogleTest)

# airvane_test(NAME DEPS...): every .cpp in the current folder is one GoogleTest
# executable; each test case becomes its own CTest entry.
function(airvane_test name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} airvane_testsupport GTest::gtest GTest::gmock)
  add_dependencies(${name} airvane_program_files)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;AIRVANE_PROGRAM_DIR=${AIRVANE_PROGRAM_DIR};AIRVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
