# Warning flags shared by every target of this project (not exported with the package).
add_library(vykapi_warnings INTERFACE)
target_compile_options(vykapi_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<BOOL:${VYKAPI_WERROR}>:-Werror>)
