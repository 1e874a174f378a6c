# qvl_version_resource(TARGET FILE name DESCRIPTION text [VERSION X.Y.Z]):
# the target carries a version resource (version.rc.in) naming it FILE,
# at the package's version (QVL_VERSION, or VERSION), so that Windows, the
# installer's file versioning and an administrator all see which release a
# file belongs to.
function(qvl_version_resource target)
  cmake_parse_arguments(RC "" "FILE;DESCRIPTION;VERSION" "" ${ARGN})
  set(qvl_rc_version ${QVL_VERSION})
  if(RC_VERSION)
    set(qvl_rc_version ${RC_VERSION})
  endif()
  string(REPLACE "." ";" parts ${qvl_rc_version})
  list(GET parts 0 qvl_rc_major)
  list(GET parts 1 qvl_rc_minor)
  list(GET parts 2 qvl_rc_patch)
  set(qvl_rc_description ${RC_DESCRIPTION})
  set(qvl_rc_file_name ${RC_FILE})
  get_filename_component(qvl_rc_internal_name ${RC_FILE} NAME_WE)
  get_target_property(type ${target} TYPE)
  set(qvl_rc_file_type VFT_APP)
  if(type STREQUAL "SHARED_LIBRARY")
    set(qvl_rc_file_type VFT_DLL)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
