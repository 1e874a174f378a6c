# Warnings are errors in the project's own code (not in third-party code).
add_library(qvl_warnings INTERFACE)
if(MSVC)
  target_compile_options(qvl_warnings INTERFACE /W4 /WX /permissive- /utf-8)
else()
  target_compile_options(qvl_warnings INTERFACE -Wall -Wextra -Werror -pedantic)
endif()
# clang also rejects a name that hides another (a lambda's parameter hiding
# the enclosing function's, as in GoogleTest's name generators), which
# MSVC's /W4 rejects too (C4456-C4459).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(qvl_warnings INTERFACE -Wshadow-all)
endif()

# The product code is also held to clang's conversion warnings, with the
# shadowing ones above the nearest check of MSVC's /W4 that runs here.
# Linked privately by the product's targets; the tests are not held to it.
add_library(qvl_product_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(qvl_product_warnings INTERFACE -Wshorten-64-to-32 -Wsign-conversion)
endif()
