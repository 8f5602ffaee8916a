# The build's check of the update key, over a table of texts: run by ctest as `cmake -P`.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../../src/update/updater_key.cmake)

function(base64_of text out)
  execute_process(COMMAND sh -c "printf '%b' \"$1\" | base64 -w0" sh "${text}" OUTPUT_VARIABLE b64)
  set(${out} "${b64}" PARENT_SCOPE)
endfunction()

set(key_line "RWQvkIC2lqHhAAc5A/8tOqkde5fsOYZUe/LtVv7f1vwp99Vst+lVh2Bx")
# name | file text (printf %b escapes) | the error expected ("" = a key)
set(cases
  "sixteen-digit key id|untrusted comment: minisign public key 2F90806B6B91A1E0\\n${key_line}\\n|"
  "key id with a leading zero, written shorter|untrusted comment: minisign public key E1A196B680902F\\n${key_line}\\n|"
  "no final newline|untrusted comment: minisign public key E1A196B680902F\\n${key_line}|"
  "no comment line|${key_line}\\n|it does not hold a comment line and a key line"
  "key line cut short|untrusted comment: minisign public key 2F90806B6B91A1E0\\nRWQvkIC2lqHhAAc5A/8tOqkde5fsOYZUe\\n|its key line is not 56 characters"
  "a secret key's line|untrusted comment: minisign encrypted secret key\\nEWRTQnNjcnlwdHNhbHQ\\n|it does not hold a comment line and a key line")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(LENGTH parts n)
  list(GET parts 0 name)
  list(GET parts 1 text)
  set(want "")
  if(n GREATER 2)
    list(GET parts 2 want)
  endif()
  base64_of("${text}" b64)
  qb_check_updater_pubkey("${b64}" got)
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${name}: got \"${got}\", want \"${want}\"")
  endif()
endforeach()
qb_check_updater_pubkey("not base64!" got)
if(NOT got STREQUAL "it is not base64 text")
  message(SEND_ERROR "plain words: got \"${got}\"")
endif()
