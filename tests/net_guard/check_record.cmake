# Fails when the network guard's record holds anything: each line is a
# look-up of an outside name, or a connection or datagram beyond loopback,
# that a test process asked for (and the guard refused). The record is then
# moved to RECORD.last, so the next guarded run starts from an empty one.
#
#   cmake -DRECORD=<build>/net-guard/record -P check_record.cmake
if(NOT EXISTS ${RECORD})
  return()
endif()
file(READ ${RECORD} text)
file(RENAME ${RECORD} ${RECORD}.last)
string(STRIP "${text}" text)
if(NOT text STREQUAL "")
  string(REPLACE "\n" "\n  " text "${text}")
  message(FATAL_ERROR "tests asked for the network beyond this machine (refused):\n  ${text}")
endif()
message(STATUS "no test asked for a name or an address beyond this machine")
