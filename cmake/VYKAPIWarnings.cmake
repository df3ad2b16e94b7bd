# Warning flags shared by every target of this project (not exported with the package).
add_library(vykapi_warnings INTERFACE)
target_compile_options(vykapi_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<BOOL:${VYKAPI_WERROR}>:-Werror>)
