# tolvex_add_image(<name> SETTINGS <dir> SOURCES <files...>
#                  [ENTRY <symbol>] [SUBSYSTEM <efi subsystem>]
#                  [KEEP <symbols...>])
#
# Builds one image from product sources and one settings directory (the
# directory holding that image's AutoGenPcd.h):
#   firmware build: <name>.efi, a PE32+ image linked by lld-link, with a map
#   host build:     <name>.so, loaded afresh by each host test
# The CPU instruction layer is the only source that differs. KEEP names data
# the firmware link must keep under its own name, so that the map records
# its address (the settings patched in the binary); link-time optimisation
# would otherwise make it local and leave it out of the map.

set(TOLVEX_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(TOLVEX_ROOT ${TOLVEX_ROOT} ABSOLUTE)

set(TOLVEX_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)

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
  if(TOLVEX_SANITIZE)
    # Coverage counters and comparison hooks in the image, so that a fuzz
    # target is guided by the driver's own branches. A fuzz target supplies
    # the hooks (-fsanitize=fuzzer); an ordinary test program gets the
    # sanitizer runtime's empty ones.
    list(APPEND TOLVEX_IMAGE_FLAGS -fsanitize=fuzzer-no-link)
  endif()
endif()

function(tolvex_add_image NAME)
  cmake_parse_arguments(IMG "" "SETTINGS;ENTRY;SUBSYSTEM" "SOURCES;KEEP" ${ARGN})
  if(NOT IMG_ENTRY)
    set(IMG_ENTRY _ModuleEntryPoint)
  endif()
  if(NOT IMG_SUBSYSTEM)
    set(IMG_SUBSYSTEM efi_boot_service_driver)
  endif()

  set(objects ${NAME}_objects)
  add_library(${objects} OBJECT ${IMG_SOURCES} ${TOLVEX_CPU_LAYER})
  target_include_directories(${objects} PRIVATE ${IMG_SETTINGS} ${TOLVEX_ROOT}/Include)
  target_compile_options(${objects} PRIVATE ${TOLVEX_WARNINGS} ${TOLVEX_IMAGE_FLAGS})
  set_target_properties(${objects} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)

  if(TOLVEX_FIRMWARE_BUILD)
    set(out ${CMAKE_BINARY_DIR}/images/${NAME}.efi)
    list(TRANSFORM IMG_KEEP PREPEND /include: OUTPUT_VARIABLE keep)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/images
      COMMAND lld-link /nologo /subsystem:${IMG_SUBSYSTEM} /entry:${IMG_ENTRY}
              /nodefaultlib /dll /opt:ref /opt:icf /Brepro /filealign:64 /merge:.rdata=.text
              /map:${CMAKE_BINARY_DIR}/images/${NAME}.map /out:${out} ${keep}
              $<TARGET_OBJECTS:${objects}>
      DEPENDS ${objects} $<TARGET_OBJECTS:${objects}>
      COMMAND_EXPAND_LISTS
      COMMENT "Linking PE32+ image ${NAME}.efi")
    add_custom_target(${NAME} ALL DEPENDS ${out})
    set_target_properties(${NAME} PROPERTIES IMAGE_FILE ${out})
  else()
    add_library(${NAME} SHARED $<TARGET_OBJECTS:${objects}>)
    set_target_properties(${NAME} PROPERTIES PREFIX "" LINKER_LANGUAGE CXX
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/images)
    # Internal references bind inside the image, never to a same-named
    # symbol of the test program; the CPU bus symbols come from the program.
    target_link_options(${NAME} PRIVATE -Wl,-Bsymbolic -Wl,--allow-shlib-undefined)
  endif()
endfunction()
