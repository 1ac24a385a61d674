# tolvex_add_image(<name> [SETTINGS <board file>] SOURCES <files...>
#                  [ENTRY <symbol>] [SUBSYSTEM <efi subsystem>]
#                  [IMAGE_NAME <file name>] [IMAGE_DIR <folder>]
#                  [KEEP <symbols...>])
#
# Builds one image from product sources and one board file (DSC PCD
# syntax: what the board changes from the shipped settings,
# RedfishInterfaceDxe/TolvexRedfishInterfaceDxe.dsc; the shipped file itself
# for the shipped settings). The image's AutoGenPcd.h is generated from the
# two when the build is configured (cmake/BoardSettings.py); a bad board
# file stops the configuration. An image without SETTINGS reads no setting.
#   firmware build: <name>.efi, a PE32+ image linked by lld-link, in
#                   test-images/ (IMAGE_DIR: elsewhere; the deliverables of a
#                   build go to images/, which holds nothing else; IMAGE_NAME
#                   places another board's build of an image under the
#                   image's own file name), and its link map in
#                   maps/<name>.map (the IMAGE_MAP property)
#   host build:     <name>.so, loaded afresh by each host test
# The CPU instruction layer is the only source that differs. KEEP names data
# the firmware link must keep under its own name, so that the map records
# its address (the settings patched in the binary); link-time optimisation
# would otherwise make it local and leave it out of the map. The image
# target's BOARD_DEPEX property is the dependency expression the board file
# chose (TRUE or gDebugOutputProtocolGuid).
#
# tolvex_board_settings(<name> <board file> <out var>)
#
# Generates build/settings/<name>/AutoGenPcd.h from the board file and sets
# <out var> to its folder (<out var>_DEPEX to the board's expression,
# <out var>_DEPEX_FILE to the file holding it, rewritten only when it changes,
# <out var>_VIEW to the resolved view of the settings, Resolved.json: every
# setting's value and where it came from, which the demo and the QEMU
# scenarios read their expectations from).

set(TOLVEX_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(TOLVEX_ROOT ${TOLVEX_ROOT} ABSOLUTE)
set(TOLVEX_SHIPPED_BOARD ${TOLVEX_ROOT}/RedfishInterfaceDxe/TolvexRedfishInterfaceDxe.dsc)
if(TOLVEX_MUTANT_SCHEMA_DIR AND EXISTS ${TOLVEX_MUTANT_SCHEMA_DIR}/RedfishInterfaceDxe/TolvexRedfishInterfaceDxe.dsc)
  # The mutation build takes the shipped settings from its copy of the
  # product tree, where a mutant of a setting edits them.
  set(TOLVEX_SHIPPED_BOARD ${TOLVEX_MUTANT_SCHEMA_DIR}/RedfishInterfaceDxe/TolvexRedfishInterfaceDxe.dsc)
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)

function(tolvex_board_settings NAME BOARD OUT)
  get_filename_component(board ${BOARD} ABSOLUTE)
  set(dir ${CMAKE_BINARY_DIR}/settings/${NAME})
  set(script ${TOLVEX_ROOT}/cmake/BoardSettings.py)
  set(args --base ${TOLVEX_SHIPPED_BOARD} --header ${dir}/AutoGenPcd.h --depex-out ${dir}/Depex.txt
           --resolved-out ${dir}/Resolved.json)
  if(TOLVEX_MUTANT_SCHEMA_DIR AND EXISTS ${TOLVEX_SHIPPED_BOARD}.mutants.json)
    # The mutation build: the shipped settings' mutants, selected at run time.
    list(APPEND args --base-mutants ${TOLVEX_SHIPPED_BOARD}.mutants.json)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${TOLVEX_SHIPPED_BOARD}.mutants.json)
  endif()
  if(NOT board STREQUAL TOLVEX_SHIPPED_BOARD)
    list(APPEND args --board ${board})
  endif()
  # The generator's FILE:LINE: reason lines go straight to the terminal,
  # unwrapped, so that an editor or a script can take them.
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} ${args} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Board file ${board} of ${NAME} refused (the lines above)")
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${board} ${TOLVEX_SHIPPED_BOARD} ${script})
  file(STRINGS ${dir}/Depex.txt depex)
  set(${OUT} ${dir} PARENT_SCOPE)
  set(${OUT}_DEPEX ${depex} PARENT_SCOPE)
  set(${OUT}_DEPEX_FILE ${dir}/Depex.txt PARENT_SCOPE)
  set(${OUT}_VIEW ${dir}/Resolved.json PARENT_SCOPE)
endfunction()

set(TOLVEX_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)

# Compiler options of the product code alone in a host build, after the
# build type's flags (host-release: -O2 -g0).
set(TOLVEX_PRODUCT_OPTIMIZATION "" CACHE STRING "Host builds: options of the product code alone, e.g. -O2 -g0")

# tolvex_test_product_sources(<target>)
#
# The product sources that a host test program compiles in itself (not
# through an image) get the product's own options and no test header.
function(tolvex_test_product_sources TARGET)
  if(TOLVEX_FIRMWARE_BUILD)
    return()
  endif()
  separate_arguments(options UNIX_COMMAND "${TOLVEX_PRODUCT_OPTIMIZATION}")
  get_target_property(sources ${TARGET} SOURCES)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${TOLVEX_ROOT} ${path})
    if(relative MATCHES "^(Include|Platform|Library|RedfishInterfaceDxe|RedfishHostInfo)/")
      set_property(SOURCE ${source} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      if(options)
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${options})
      endif()
    endif()
  endforeach()
endfunction()

if(TOLVEX_FIRMWARE_BUILD)
  set(TOLVEX_CPU_LAYER
      ${TOLVEX_ROOT}/Platform/Cpu/Firmware/CpuInstructions.cpp
      ${TOLVEX_ROOT}/Platform/Cpu/Firmware/CompilerSupport.cpp)
  set(TOLVEX_IMAGE_FLAGS
      -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -fno-stack-protector
      -mno-red-zone -fshort-wchar -fno-threadsafe-statics -Oz -flto -ffunction-sections -fdata-sections
      -ffile-prefix-map=${TOLVEX_ROOT}/=)
else()
  set(TOLVEX_CPU_LAYER ${TOLVEX_ROOT}/Platform/Cpu/Host/CpuInstructions.cpp)
  set(TOLVEX_IMAGE_FLAGS
      -fno-exceptions -fno-rtti -fno-threadsafe-statics -fPIC
      -ffile-prefix-map=${TOLVEX_ROOT}/=)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Unique symbols would keep a dlclose()d image resident, and the next
    # test would see the previous test's module globals.
    list(APPEND TOLVEX_IMAGE_FLAGS -fno-gnu-unique)
  endif()
  if(TOLVEX_COVERAGE)
    # Line and branch counters in the product code (scripts/coverage).
    list(APPEND TOLVEX_IMAGE_FLAGS --coverage)
  endif()
  if(TOLVEX_PRODUCT_OPTIMIZATION)
    # The optimised host build: only the product code is optimised; the test
    # programs and the simulated machine keep the build type's flags.
    separate_arguments(product_optimization UNIX_COMMAND "${TOLVEX_PRODUCT_OPTIMIZATION}")
    list(APPEND TOLVEX_IMAGE_FLAGS ${product_optimization})
  endif()
  if(TOLVEX_SANITIZE)
    # Coverage counters and comparison hooks in the image, so that a fuzz
    # target is guided by the driver's own branches. A fuzz target supplies
    # the hooks (-fsanitize=fuzzer); an ordinary test program gets the
    # sanitizer runtime's empty ones.
    list(APPEND TOLVEX_IMAGE_FLAGS -fsanitize=fuzzer-no-link)
  endif()
endif()

# tolvex_image_objects(<image> <settings folder> <out var> <sources...>)
#
# Sets <out var> to the objects of one image (<out var>_TARGETS to the
# object libraries holding them). A source compiles to the same
# object for every image whose settings agree on the settings it reads
# (cmake/SettingsKeys.py), so each such object is built once and shared:
# about forty variants of the image then cost a fraction of forty builds.
function(tolvex_image_objects NAME SETTINGS OUT)
  set(sources ${ARGN})
  if(SETTINGS)
    set(header ${SETTINGS}/AutoGenPcd.h)
  else()
    # An image that reads no setting: its objects are keyed on the sources.
    set(header ${CMAKE_BINARY_DIR}/settings/none/AutoGenPcd.h)
    file(WRITE ${header} "")
  endif()
  set(schema)
  if(TOLVEX_MUTANT_SCHEMA_DIR)
    set(schema --schema-root ${TOLVEX_ROOT} --schema ${TOLVEX_MUTANT_SCHEMA_DIR})
  endif()
  list(REMOVE_DUPLICATES sources)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${TOLVEX_ROOT}/cmake/SettingsKeys.py --header ${header}
            --include ${TOLVEX_ROOT}/Include --source ${sources} ${schema}
    OUTPUT_VARIABLE keys RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake/SettingsKeys.py failed for ${NAME}")
  endif()
  string(REPLACE "\n" ";" keys "${keys}")
  set(objects)
  set(targets)
  foreach(line ${keys})
    if(line STREQUAL "")
      continue()
    endif()
    string(REPLACE "|" ";" pair "${line}")
    list(GET pair 0 source)
    list(GET pair 1 key)
    get_filename_component(base ${source} NAME_WE)
    set(target tolvex_obj_${base}_${key})
    if(NOT TARGET ${target})
      add_library(${target} OBJECT ${source})
      target_include_directories(${target} PRIVATE ${SETTINGS} ${TOLVEX_ROOT}/Include)
      target_compile_options(${target} PRIVATE ${TOLVEX_WARNINGS} ${TOLVEX_IMAGE_FLAGS})
      set_target_properties(${target} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    endif()
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
    list(APPEND targets ${target})
  endforeach()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${TOLVEX_ROOT}/cmake/SettingsKeys.py)
  set(${OUT} ${objects} PARENT_SCOPE)
  set(${OUT}_TARGETS ${targets} PARENT_SCOPE)
endfunction()

function(tolvex_add_image NAME)
  cmake_parse_arguments(IMG "" "SETTINGS;ENTRY;SUBSYSTEM;IMAGE_NAME;IMAGE_DIR" "SOURCES;KEEP" ${ARGN})
  if(NOT IMG_IMAGE_NAME)
    set(IMG_IMAGE_NAME ${NAME})
  endif()
  if(NOT IMG_IMAGE_DIR)
    # Fixtures and variants: never beside the deliverables in images/.
    set(IMG_IMAGE_DIR ${CMAKE_BINARY_DIR}/test-images)
  endif()
  if(NOT IMG_ENTRY)
    set(IMG_ENTRY _ModuleEntryPoint)
  endif()
  if(NOT IMG_SUBSYSTEM)
    set(IMG_SUBSYSTEM efi_boot_service_driver)
  endif()

  set(settings)
  set(settings_DEPEX TRUE)
  set(settings_DEPEX_FILE)
  set(settings_VIEW)
  if(IMG_SETTINGS)
    tolvex_board_settings(${NAME} ${IMG_SETTINGS} settings)
  endif()

  # A setting the board fixes at build ([PcdsFixedAtBuild]) is a constant:
  # its patchable variable is not in the image, nor kept in the map.
  if(settings_VIEW AND IMG_KEEP)
    file(READ ${settings_VIEW} view)
    set(kept)
    foreach(symbol IN LISTS IMG_KEEP)
      string(REGEX REPLACE "^_gPcd_BinaryPatch_" "" setting ${symbol})
      string(JSON patchable ERROR_VARIABLE no_such_setting GET "${view}" settings ${setting} patchable)
      if(no_such_setting OR NOT patchable STREQUAL "OFF")
        list(APPEND kept ${symbol})
      endif()
    endforeach()
    set(IMG_KEEP ${kept})
  endif()

  tolvex_image_objects(${NAME} "${settings}" objects ${IMG_SOURCES} ${TOLVEX_CPU_LAYER})

  if(TOLVEX_FIRMWARE_BUILD)
    set(out ${IMG_IMAGE_DIR}/${IMG_IMAGE_NAME}.efi)
    set(map ${CMAKE_BINARY_DIR}/maps/${NAME}.map)
    list(TRANSFORM IMG_KEEP PREPEND /include: OUTPUT_VARIABLE keep)
    add_custom_command(
      OUTPUT ${out} ${map}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${IMG_IMAGE_DIR} ${CMAKE_BINARY_DIR}/maps
      COMMAND lld-link /nologo /subsystem:${IMG_SUBSYSTEM} /entry:${IMG_ENTRY}
              /nodefaultlib /dll /opt:ref /opt:icf /Brepro /filealign:64 /merge:.rdata=.text
              /map:${map} /implib:${CMAKE_BINARY_DIR}/maps/${NAME}.lib /out:${out} ${keep}
              ${objects}
      DEPENDS ${objects_TARGETS} ${objects}
      COMMAND_EXPAND_LISTS
      COMMENT "Linking PE32+ image ${NAME} (${IMG_IMAGE_NAME}.efi)")
    add_custom_target(${NAME} ALL DEPENDS ${out})
    set_target_properties(${NAME} PROPERTIES IMAGE_FILE ${out} IMAGE_MAP ${map} SETTINGS_VIEW "${settings_VIEW}" BOARD_DEPEX ${settings_DEPEX}
                          BOARD_DEPEX_FILE "${settings_DEPEX_FILE}")
  else()
    add_library(${NAME} SHARED ${objects})
    set_target_properties(${NAME} PROPERTIES PREFIX "" LINKER_LANGUAGE CXX
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/images BOARD_DEPEX ${settings_DEPEX})
    # Internal references bind inside the image, never to a same-named
    # symbol of the test program; the CPU bus symbols come from the program.
    target_link_options(${NAME} PRIVATE -Wl,-Bsymbolic -Wl,--allow-shlib-undefined)
  endif()
endfunction()
