# A cross-build (cmake/toolchains/mingw-w64.cmake) makes its pictures, music and documents with
# the generators of a native build of the same sources, SAVERLOOM_HOST_BUILD: what they write
# is data, the same for every platform.
set(SAVERLOOM_HOST_BUILD "" CACHE PATH "A native build of these sources whose generators a cross-build runs")

# saverloom_host_tool(<target> <path in the native build>): the native program as <target>.
function(saverloom_host_tool name path)
  if(NOT SAVERLOOM_HOST_BUILD)
    message(FATAL_ERROR "A cross-build needs -DSAVERLOOM_HOST_BUILD=<a native build of these sources>")
  endif()
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${SAVERLOOM_HOST_BUILD}/${path}
    CROSSCOMPILING_EMULATOR "")
endfunction()
