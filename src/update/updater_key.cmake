# qb_check_updater_pubkey(<text> <error variable>): is <text> the base64 of a minisign
# public-key file? The file is an "untrusted comment: …" line and the key line ("Ed", the
# 8-byte key id and the 32-byte key, 56 characters of base64). The comment's length varies:
# minisign writes the key id in hex without its leading zeros, so one key in sixteen has a
# shorter file, and only the key line has a fixed length. Sets the error variable to "" when
# the text is a key, else to what is wrong with it.
function(qb_check_updater_pubkey text out)
  if(NOT text MATCHES "^[A-Za-z0-9+/]+=*$")
    set(${out} "it is not base64 text" PARENT_SCOPE)
    return()
  endif()
  # The text is base64 alone (checked above), handed to the shell as an argument.
  execute_process(COMMAND sh -c "printf %s \"$1\" | base64 -d" sh "${text}"
    OUTPUT_VARIABLE file RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(${out} "it is not base64 text" PARENT_SCOPE)
    return()
  endif()
  if(NOT file MATCHES "^untrusted comment: [^\n]*\n(RW[A-Za-z0-9+/]+)\r?\n?$")
    set(${out} "it does not hold a comment line and a key line" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${CMAKE_MATCH_1}" key_len)
  if(NOT key_len EQUAL 56)
    set(${out} "its key line is not 56 characters" PARENT_SCOPE)
    return()
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()
