# Mutation build (scripts/mutants): every target compiles the schema copy
# of the product tree in TOLVEX_MUTANT_SCHEMA_DIR instead of the product
# sources, and every program links the mutant selector. In the schema copy
# each rule mutant sits behind TOLVEX_MUTANT_ON(<n>), so one build holds
# the whole catalogue and the environment picks the mutant to run.
#
# Included at the end of the top-level list file, after every target is
# known; nothing else in the build refers to the schema or the selector,
# and no other build configures this file.

set(TOLVEX_MUTANT_SELECTOR_DIR ${TOLVEX_ROOT}/tests/mutants/schema)
set(TOLVEX_PRODUCT_DIRS Include Platform Library RedfishInterfaceDxe RedfishHostInfo)

function(tolvex_schema_path OUT PATH)
  set(result ${PATH})
  foreach(dir ${TOLVEX_PRODUCT_DIRS})
    string(FIND "${PATH}" "${TOLVEX_ROOT}/${dir}" at)
    if(at EQUAL 0)
      string(LENGTH "${TOLVEX_ROOT}" root_length)
      string(SUBSTRING "${PATH}" ${root_length} -1 rest)
      set(result ${TOLVEX_MUTANT_SCHEMA_DIR}${rest})
      break()
    endif()
  endforeach()
  set(${OUT} ${result} PARENT_SCOPE)
endfunction()

function(tolvex_schema_rewrite TARGET PROPERTY)
  get_target_property(values ${TARGET} ${PROPERTY})
  if(NOT values)
    return()
  endif()
  set(rewritten "")
  foreach(value ${values})
    tolvex_schema_path(value "${value}")
    list(APPEND rewritten "${value}")
  endforeach()
  set_target_properties(${TARGET} PROPERTIES ${PROPERTY} "${rewritten}")
endfunction()

# The test programs' own sources and the simulated machine's are no product
# code: the mutation build links the objects the host build compiled from
# them (listed by scripts/mutants in TOLVEX_MUTANT_REUSE_FILE as
# TOLVEX_MUTANT_REUSE_<target>_<MD5 of the source path>). They see the
# product headers as the product has them, so a test's expectations stay
# the rules' own whichever mutant runs, and the build compiles only the
# schema copy of the product. A source whose compile names the host build's
# own folders (an image folder, generated settings) is compiled here, and so
# is every source of an object library (the objects of an image: another
# library's objects could not stand in for them).
function(tolvex_schema_sources TARGET REUSE)
  get_target_property(values ${TARGET} SOURCES)
  if(NOT values)
    return()
  endif()
  get_target_property(source_dir ${TARGET} SOURCE_DIR)
  set(rewritten "")
  set(compiled FALSE)
  foreach(value ${values})
    set(absolute "${value}")
    if(NOT value MATCHES "^\\$<" AND NOT IS_ABSOLUTE "${value}")
      set(absolute "${source_dir}/${value}")
    endif()
    string(MD5 key "${absolute}")
    if(REUSE AND DEFINED TOLVEX_MUTANT_REUSE_${TARGET}_${key})
      set(value "${TOLVEX_MUTANT_REUSE_${TARGET}_${key}}")
      set_source_files_properties("${value}" TARGET_DIRECTORY ${TARGET} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    else()
      tolvex_schema_path(value "${value}")
      if(value MATCHES "\\.(c|cpp)$")
        set(compiled TRUE)
      endif()
    endif()
    list(APPEND rewritten "${value}")
  endforeach()
  set_target_properties(${TARGET} PROPERTIES SOURCES "${rewritten}")
  if(NOT compiled)
    # Nothing compiled here: no precompiled header to build for it either.
    set_target_properties(${TARGET} PROPERTIES PRECOMPILE_HEADERS "")
  endif()
endfunction()

if(TOLVEX_MUTANT_REUSE_FILE)
  include(${TOLVEX_MUTANT_REUSE_FILE})
endif()

function(tolvex_schema_targets OUT DIR)
  get_property(targets DIRECTORY ${DIR} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${DIR} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tolvex_schema_targets(sub_targets ${sub})
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${OUT} ${targets} PARENT_SCOPE)
endfunction()

add_library(TolvexMutantSelector OBJECT ${TOLVEX_MUTANT_SELECTOR_DIR}/TolvexMutantSelector.cpp)

tolvex_schema_targets(all_targets ${CMAKE_SOURCE_DIR})
foreach(target ${all_targets})
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$"
     OR target STREQUAL "TolvexMutantSelector")
    continue()
  endif()
  if(type STREQUAL "OBJECT_LIBRARY")
    tolvex_schema_sources(${target} FALSE)
  else()
    tolvex_schema_sources(${target} TRUE)
  endif()
  tolvex_schema_rewrite(${target} INCLUDE_DIRECTORIES)
  tolvex_schema_rewrite(${target} INTERFACE_INCLUDE_DIRECTORIES)
  # The schema copy's file names read like the product's (__FILE__). A
  # selected constant in a brace initializer is no longer a constant, so
  # its narrowing to the member's type is no error here. clang++ builds
  # without warnings: scripts/mutants checks the schema copy with g++,
  # warnings as errors, and the product builds check the product's.
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${TOLVEX_MUTANT_SCHEMA_DIR}/=
                         -include ${TOLVEX_MUTANT_SELECTOR_DIR}/TolvexMutantSelector.h $<IF:$<CXX_COMPILER_ID:Clang>,-w;-Wno-c++11-narrowing,-Wno-narrowing>)
  if(type STREQUAL "EXECUTABLE")
    # The images a program loads resolve the selector from the program.
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:TolvexMutantSelector>)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  endif()
endforeach()
