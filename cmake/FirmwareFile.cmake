# tolvex_add_firmware_file(<image target> GUID <file GUID> VERSION <string> [FFS_ONLY])
#
# Firmware build only: wraps <image target>'s .efi in a PI firmware file of
# type DRIVER next to it (images/<name>.ffs), with a DXE dependency section
# (TRUE, or the debug-output protocol when the image's board file says
# DEPEX = gDebugOutputProtocolGuid), the PE32 image, a user-interface
# section with the image's file name and a version section. Without FFS_ONLY it also writes what integrators
# who build with EDK II's tools take instead: the raw dependency expression
# (<name>.depex), a binary module description (<name>.inf, with the
# offsets of its PatchableInModule settings from the image's link map), the
# package declaration it names (TolvexRedfishPkg.dec) and a
# flash-description fragment (<name>.fdf), beside the image and, with the
# image, the package's C headers and the example consumer module, in the
# package folder <images>/${TOLVEX_PACKAGE_FOLDER}/. The target <name>_ffs
# builds them and sets its FFS_FILE property (and PACKAGE_DIR, the folder).
#
# TOLVEX_PACKAGE_FOLDER is the package folder's path under WORKSPACE or a
# PACKAGES_PATH entry, the one place its name is given: the INF's [Packages]
# names the DEC as ${TOLVEX_PACKAGE_FOLDER}/TolvexRedfishPkg.dec and the
# fragment defines TOLVEX_REDFISH_DIR as the same path. A nested path
# (Vendor/TolvexRedfishPkg) puts the folder under images/Vendor/.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(TOLVEX_DEBUG_OUTPUT_PROTOCOL_GUID ABD42415-C454-4718-BE06-4123E143685A)
set(TOLVEX_PACKAGE_FOLDER TolvexRedfishPkg CACHE STRING
    "The driver's EDK II package folder: its path under WORKSPACE or a PACKAGES_PATH entry")
set(TOLVEX_PACKAGE_EXAMPLE ${TOLVEX_ROOT}/examples/RedfishInterfaceConsumer)

function(tolvex_add_firmware_file NAME)
  cmake_parse_arguments(FFS "FFS_ONLY" "GUID;VERSION" "" ${ARGN})
  # Beside the image, under the image's file name.
  get_target_property(efi ${NAME} IMAGE_FILE)
  get_filename_component(images ${efi} DIRECTORY)
  get_filename_component(base ${efi} NAME_WE)
  set(outputs ${images}/${base}.ffs)
  set(only)
  set(package)
  set(package_inputs)
  if(FFS_FFS_ONLY)
    set(only --ffs-only)
  else()
    list(APPEND outputs ${images}/${base}.depex ${images}/${base}.inf ${images}/${base}.fdf
         ${images}/TolvexRedfishPkg.dec)
    set(package ${images}/${TOLVEX_PACKAGE_FOLDER})
    file(GLOB_RECURSE package_headers CONFIGURE_DEPENDS ${TOLVEX_ROOT}/Include/Package/*.h)
    file(GLOB example_files CONFIGURE_DEPENDS ${TOLVEX_PACKAGE_EXAMPLE}/*)
    get_filename_component(example ${TOLVEX_PACKAGE_EXAMPLE} NAME)
    list(APPEND outputs ${package}/${base}.inf ${package}/TolvexRedfishPkg.dec
         ${package}/Examples/${example}/${example}.inf ${package}/Examples/${example}/${example}.c)
    set(only --package-folder ${TOLVEX_PACKAGE_FOLDER} --example ${TOLVEX_PACKAGE_EXAMPLE})
    set(package_inputs ${package_headers} ${example_files} ${TOLVEX_ROOT}/Include/Protocol/DebugMask.h
        ${TOLVEX_ROOT}/Include/Guid/HobList.h ${TOLVEX_ROOT}/Include/Guid/DebugPrintErrorLevel.h)
  endif()
  set(script ${TOLVEX_ROOT}/cmake/FirmwareFile.py)
  set(depex)
  get_target_property(board_depex ${NAME} BOARD_DEPEX)
  # A board file that changes only its expression rebuilds the file too.
  get_target_property(board_depex_file ${NAME} BOARD_DEPEX_FILE)
  if(board_depex STREQUAL "gDebugOutputProtocolGuid")
    set(depex --depex-protocol ${TOLVEX_DEBUG_OUTPUT_PROTOCOL_GUID})
  endif()
  # A setting the board fixed at build is left out of [PatchPcd].
  get_target_property(settings_view ${NAME} SETTINGS_VIEW)
  set(view)
  set(view_file)
  if(settings_view)
    set(view --settings-view ${settings_view})
    set(view_file ${settings_view})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${script} --efi ${images}/${base}.efi --map $<TARGET_PROPERTY:${NAME},IMAGE_MAP>
            ${view}
            --guid ${FFS_GUID}
            --name ${base} --version ${FFS_VERSION} --include ${TOLVEX_ROOT}/Include ${only} ${depex}
    DEPENDS ${NAME} ${images}/${base}.efi ${script} ${TOLVEX_ROOT}/tools/fwimage/pi.py
            ${TOLVEX_ROOT}/tools/fwimage/patch.py ${board_depex_file} ${view_file} ${package_inputs}
    COMMENT "Firmware file ${base}.ffs of ${NAME} (DRIVER, file GUID ${FFS_GUID})")
  add_custom_target(${NAME}_ffs ALL DEPENDS ${outputs})
  set_target_properties(${NAME}_ffs PROPERTIES FFS_FILE ${images}/${base}.ffs PACKAGE_DIR "${package}")
endfunction()
