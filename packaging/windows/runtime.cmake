# The DLLs a mingw-w64 program needs beside it: the compiler's runtime, found where the
# compiler keeps it.
set(bindery_windows_runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" REALPATH)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${dll}: not found beside ${CMAKE_CXX_COMPILER}")
  endif()
  list(APPEND bindery_windows_runtime_dlls ${path})
endforeach()
