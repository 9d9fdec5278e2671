# Helpers shared by every deliverable.

# qz_add_library(<name> [SHARED|MODULE] [QT]): sources are src/*.cpp of the current folder,
# public headers include/<name>/.
function(qz_add_library name)
  cmake_parse_arguments(ARG "MODULE" "" "" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
  if(ARG_MODULE)
    add_library(${name} MODULE ${srcs})
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    add_library(${name} SHARED ${srcs})
  endif()
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default)
endfunction()

# qz_add_tests(<deliverable> [LIBS ...] [RESOURCE_LOCK <name>]): one test program from tests/*.cpp
# of the current folder; with RESOURCE_LOCK its tests never run beside others holding that lock.
function(qz_add_tests name)
  if(NOT QZ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "LIBS" ${ARGN})
  list(REMOVE_ITEM ARG_LIBS qz_testenv)  # linked below, once
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_LIBS} qz_testenv GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Where tests find the sources and the program folder.
  target_compile_definitions(${name}_tests PRIVATE
    QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QZ_TEST_BIN="${QZ_BIN_DIR}")
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(QZ_SANITIZED_AREA)
    list(APPEND props LABELS sanitize)
    set_property(GLOBAL APPEND PROPERTY QZ_SANITIZE_PROGRAMS ${name}_tests)
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}_tests
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()

# qz_add_ui_subdirectory(<dir>): a user-interface layer inside a core area; its tests are not
# part of the sanitizer run.
macro(qz_add_ui_subdirectory dir)
  set(qz_saved_sanitized ${QZ_SANITIZED_AREA})
  set(QZ_SANITIZED_AREA OFF)
  add_subdirectory(${dir})
  set(QZ_SANITIZED_AREA ${qz_saved_sanitized})
endmacro()

# qz_sanitized_targets(<out> <target>...): true in <out> when every target that is built here
# comes from a folder whose tests run under the sanitizers (imported ones count as such).
function(qz_sanitized_targets out)
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      get_target_property(imported ${t} IMPORTED)
      if(NOT imported)
        get_target_property(dir ${t} SOURCE_DIR)
        get_directory_property(sanitized DIRECTORY ${dir} DEFINITION QZ_SANITIZED_AREA)
        if(NOT sanitized)
          set(${out} OFF PARENT_SCOPE)
          return()
        endif()
      endif()
    endif()
  endforeach()
  set(${out} ON PARENT_SCOPE)
endfunction()

# Target qz_sanitize_tests: every program whose tests carry the label "sanitize".
function(qz_add_sanitize_target)
  if(NOT QZ_BUILD_TESTS)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY QZ_SANITIZE_PROGRAMS)
  add_custom_target(qz_sanitize_tests)
  if(programs)
    add_dependencies(qz_sanitize_tests ${programs})
  endif()
endfunction()

# qz_precompile_qt_headers(<target>...): the Qt widget and standard headers those targets'
# sources include most, compiled once per target (with QZ_PCH; each header file takes about
# 200 MB, so only the largest widget libraries get one).
function(qz_precompile_qt_headers)
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      target_precompile_headers(${t} PRIVATE <QApplication> <QWidget> <QString> <QPainter> <QTimer> <QLabel>
        <QMenu> <QFile> <QFileInfo> <QImage> <QKeyEvent> <QPointer> <functional> <map> <memory> <string> <vector>)
    endif()
  endforeach()
endfunction()

# qz_add_bench(<name> SOURCES ... LIBS ...)
function(qz_add_bench name)
  if(NOT QZ_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# qz_add_template_databases(<target> <name>...): builds resources/db/<name>.sql into the
# program folder's db/<name>.db with qz_mkdb; <target> builds them all.
function(qz_add_template_databases target)
  set(outputs)
  foreach(db IN LISTS ARGN)
    set(out ${QZ_BIN_DIR}/db/${db}.db)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QZ_BIN_DIR}/db
      COMMAND qz_mkdb ${CMAKE_SOURCE_DIR}/resources/db/${db}.sql ${out}
      DEPENDS qz_mkdb ${CMAKE_SOURCE_DIR}/resources/db/${db}.sql
      COMMENT "Building template database ${db}.db"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
