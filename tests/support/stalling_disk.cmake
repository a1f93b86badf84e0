# The preloaded library that stalls the disk of a program run as its own process
# (stalling_disk_preload.cpp), for the tests and the benches alike. Left uninstrumented under
# a sanitizer: it only passes calls on, and the child's runtime must not be loaded twice.
if(NOT TARGET stalling_disk_preload)
  add_library(stalling_disk_preload SHARED ${CMAKE_CURRENT_LIST_DIR}/stalling_disk_preload.cpp)
  target_link_libraries(stalling_disk_preload PRIVATE ${CMAKE_DL_LIBS})
  if(VT310_SANITIZE)
    target_compile_options(stalling_disk_preload PRIVATE -fno-sanitize=all)
    target_link_options(stalling_disk_preload PRIVATE -fno-sanitize=all)
  endif()
endif()
