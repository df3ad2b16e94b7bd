# Checks the library's layers on its include lines: every folder of VYKAPI/ (and every
# folder of the toolkit, VYKAPI/gui/<folder>) may include only the folders below it, as
# the table says; the library includes nothing of the programs (app/, tools/, servers/) or of
# the transfer's recipe (transfer/) or the shared command-line parts (cli/), the recipe
# nothing but the library, cli/ nothing of ours, and the daemon nothing of the client's
# operations.
#   cmake -DROOT=<checkout> -P CheckLayers.cmake
# Fails with one line per include that reaches up or sideways out of its layer, and for a
# folder the table does not place.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<checkout> -P CheckLayers.cmake")
endif()

# What each folder uses directly; what those use, it may use too.
set(uses_platform "")
set(uses_core platform)
set(uses_buffers core)
set(uses_crypto core buffers)
set(uses_VYKSocket core buffers platform)
set(uses_protocol core buffers VYKSocket)
set(uses_requests core buffers VYKSocket crypto protocol)
set(uses_auth core buffers VYKSocket crypto protocol requests)
# The toolkit: drawing, then components and windows (the one pair that include each other:
# a window holds its root container and shows pop-ups, a component lives in a window), then
# layout, controls, dialogs; decoders, the rasterizer and the platforms beside them.
set(uses_gui/graphics core buffers)
set(uses_gui/images gui/graphics)
set(widgets gui/components gui/windows gui/layout)
set(uses_gui/components gui/images gui/windows)
set(uses_gui/windows gui/images gui/components)
set(uses_gui/layout gui/images gui/components gui/windows)
set(uses_gui/controls ${widgets})
set(uses_gui/dialogs gui/controls)
set(uses_gui/raster gui/images)
set(uses_gui/decoders gui/images ${widgets})
set(uses_gui/headless gui/dialogs gui/decoders gui/raster)
set(uses_gui/sdl gui/dialogs gui/decoders gui/raster)
set(uses_gui/win32 gui/dialogs gui/decoders)
set(folders platform core buffers crypto VYKSocket protocol requests auth gui/graphics
    gui/images gui/components gui/windows gui/layout gui/controls gui/dialogs gui/raster
    gui/decoders gui/headless gui/sdl gui/win32)

# The closure: repeat until no folder gains anything.
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(folder ${folders})
    set(reach ${uses_${folder}})
    foreach(used ${uses_${folder}})
      list(APPEND reach ${uses_${used}})
    endforeach()
    list(REMOVE_DUPLICATES reach)
    list(LENGTH reach after)
    list(LENGTH uses_${folder} before)
    if(after GREATER before)
      set(uses_${folder} ${reach})
      set(changed TRUE)
    endif()
  endforeach()
endwhile()

# The folder of a library path relative to VYKAPI/: its first part, or gui/<second part>.
function(folder_of path out)
  string(REGEX MATCH "^gui/[^/]+/" gui_folder "${path}")
  if(gui_folder)
    string(REGEX REPLACE "/$" "" folder "${gui_folder}")
  else()
    string(REGEX MATCH "^[^/]+/" first "${path}")
    string(REGEX REPLACE "/$" "" folder "${first}")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT}/VYKAPI ${ROOT}/VYKAPI/*.h ${ROOT}/VYKAPI/*.cpp
     ${ROOT}/VYKAPI/*.cpp.in)
set(faults "")
set(count 0)
foreach(file ${files})
  folder_of("${file}" from)
  if(NOT from OR NOT from IN_LIST folders)
    list(APPEND faults "VYKAPI/${file}: its folder '${from}' has no place in the layers")
    continue()
  endif()
  file(STRINGS ${ROOT}/VYKAPI/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    math(EXPR count "${count} + 1")
    if(included MATCHES "^(app|tools|servers|transfer|cli)/")
      list(APPEND faults "VYKAPI/${file}: includes ${included}, a program's file")
    elseif(included MATCHES "^VYKAPI/")
      string(REGEX REPLACE "^VYKAPI/" "" target "${included}")
      folder_of("${target}" to)
      if(NOT to STREQUAL from AND NOT to IN_LIST uses_${from})
        list(APPEND faults "VYKAPI/${file}: ${from} includes ${included} of ${to}, not below it")
      endif()
    endif()
  endforeach()
endforeach()

# The daemon (servers/) is the other end of the wire: of the library it uses the protocol and
# what lies below it, and of auth the certificate and key-block classes, never a client
# operation.
set(daemon_uses platform core buffers crypto VYKSocket protocol)
set(daemon_auth_classes AuthBase AuthCertificateBase AuthCertificate Auth2Certificate
    AuthPubKeyBlock)
file(GLOB_RECURSE daemon_files RELATIVE ${ROOT} ${ROOT}/servers/*.h ${ROOT}/servers/*.cpp)
foreach(file ${daemon_files})
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"VYKAPI/")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    math(EXPR count "${count} + 1")
    string(REGEX REPLACE "^VYKAPI/" "" target "${included}")
    folder_of("${target}" to)
    get_filename_component(class "${included}" NAME_WE)
    if(to STREQUAL "auth" AND class IN_LIST daemon_auth_classes)
      continue()
    endif()
    if(NOT to IN_LIST daemon_uses)
      list(APPEND faults "${file}: the daemon includes ${included}, a client's part")
    endif()
  endforeach()
endforeach()

# A folder outside the library whose every include must match `allowed`; `what` names the
# folder in its faults, and `why` (optional) ends them.
function(check_folder_includes folder allowed what)
  set(why "${ARGV3}")
  file(GLOB_RECURSE folder_files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(file ${folder_files})
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      math(EXPR count "${count} + 1")
      if(NOT included MATCHES "${allowed}")
        list(APPEND faults "${file}: ${what} includes ${included}${why}")
      endif()
    endforeach()
  endforeach()
  set(count ${count} PARENT_SCOPE)
  set(faults ${faults} PARENT_SCOPE)
endfunction()

# The transfer's recipe (transfer/) builds on the library alone; the utility, the command-line
# client and the benchmarks use it.
check_folder_includes(transfer "^(VYKAPI|transfer)/" "the transfer's recipe" ", not of the library")
# The command-line parts that the daemon and the command-line client share (cli/) use
# nothing of ours.
check_folder_includes(cli "^cli/" "the shared command line" ", which uses nothing of ours")

if(faults)
  foreach(fault ${faults})
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults fault_count)
  message(FATAL_ERROR "${fault_count} include(s) against the layers")
endif()
message(STATUS "layers hold: ${count} include lines in ${ROOT}/VYKAPI, ${ROOT}/servers, ${ROOT}/transfer and ${ROOT}/cli")
