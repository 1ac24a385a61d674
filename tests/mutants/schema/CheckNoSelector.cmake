# The mutant selector belongs to the mutation build alone (scripts/mutants,
# cmake/MutantSchema.cmake). This check fails when a product source names
# it or an image of this build holds it.
#
#   cmake -DROOT=<source tree> -DIMAGES=<images folder> -P CheckNoSelector.cmake
set(names "TolvexMutantOn|TOLVEX_MUTANT_ON|TolvexMutantSelector|TolvexDescribed|_TolvexUnused")

set(sources "")
foreach(dir Include Platform Library RedfishInterfaceDxe RedfishHostInfo)
  file(GLOB_RECURSE found ${ROOT}/${dir}/*)
  list(APPEND sources ${found})
endforeach()
list(LENGTH sources source_count)
if(source_count EQUAL 0)
  message(FATAL_ERROR "no product sources under ${ROOT}")
endif()
foreach(source ${sources})
  file(STRINGS ${source} hits REGEX "${names}")
  if(hits)
    message(FATAL_ERROR "${source} names the mutant selector: ${hits}")
  endif()
endforeach()

file(GLOB_RECURSE images ${IMAGES}/*.efi ${IMAGES}/*.so)
if(TEST_IMAGES)
  file(GLOB_RECURSE test_images ${TEST_IMAGES}/*.efi)
  list(APPEND images ${test_images})
endif()
list(LENGTH images image_count)
if(image_count EQUAL 0)
  message(FATAL_ERROR "no image in ${IMAGES}")
endif()
foreach(image ${images})
  file(STRINGS ${image} hits REGEX "${names}")
  if(hits)
    message(FATAL_ERROR "${image} holds the mutant selector: ${hits}")
  endif()
endforeach()
message(STATUS "${source_count} product sources and ${image_count} images without the mutant selector")
