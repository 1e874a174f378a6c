# Windows target settings: a self-contained console executable that needs no
# DLL beyond the system's own.
add_compile_definitions(UNICODE _UNICODE)
if(MINGW)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
# Version resources (enabled here: a language is enabled at file scope).
enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/version_resource.cmake)
