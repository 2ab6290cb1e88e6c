# Collects the sources of the given folders (relative to the current source dir).
function(corvanta_collect_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(corvanta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 flags a designated initializer that leaves members to their defaults, which is
    # what designated initializers are for (later GCC no longer does).
    target_compile_options(${target} PRIVATE -Wno-missing-field-initializers)
    if(CMAKE_UNITY_BUILD)
      # Once sources share a unit, every coroutine frame holding a lambda or a type from an
      # anonymous namespace is reported as having internal linkage in a header-like context:
      # hundreds of false reports that would hide the real warnings.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()
