# The password codec's key must be 4 ASCII letters. Included by the build, and runnable alone
# (cmake -DNUV_KEY=... -P cmake/NuvKey.cmake) so that the check itself can be tested.
function(vdz_check_nuv_key key)
  if(NOT key MATCHES "^[A-Za-z][A-Za-z][A-Za-z][A-Za-z]$")
    message(FATAL_ERROR "NUV_KEY must be exactly 4 ASCII letters (A-Z, a-z); got '${key}'")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  vdz_check_nuv_key("${NUV_KEY}")
endif()
