# Warnings are errors in the project's own code (not in third-party code).
add_library(qvl_warnings INTERFACE)
if(MSVC)
  target_compile_options(qvl_warnings INTERFACE /W4 /WX /permissive- /utf-8)
else()
  target_compile_options(qvl_warnings INTERFACE -Wall -Wextra -Werror -pedantic)
endif()
