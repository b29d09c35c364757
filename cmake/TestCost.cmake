# What a test costs the machine, so that ctest runs no more heavy tests at once than the machine
# holds (ctest counts each test's PROCESSORS against its -j level; one that asks for more than the
# level runs alone) and the light tests fill the rest.
#
#   qqo_test_properties(<out-var> <kind> <seconds>)
#
# sets <out-var> to the PROPERTIES of gtest_discover_tests or set_tests_properties for a test of
# that kind with a time limit of <seconds> in the plain build:
#   client  the real client program: it draws with the software renderer (on two threads of
#           its own here) under a display of the test's own, beside its server and often a
#           second client or a test client that floods it; run alone, such tests kept 1.1 to
#           1.8 cores busy on average in the plain build, more under the sanitizers
#   server  a real server process (or the client's network end in the test process) with test
#           clients over loopback: mostly waiting, but a flood or a login keeps the server's
#           thread and the test's own busy at once
#   machine keeps every core of the machine busy for its whole run (a server's login workers
#           signing beside many test clients that decrypt): it runs with no other test beside it
#   light   the rest
#
# QQO_TEST_TIME_SCALE multiplies every limit (and the tests, given the same figure in their
# environment, scale the bounds they wait within): the sanitizer build sets it from what the
# sanitizers were measured to cost (see test.sh).
set(QQO_TEST_TIME_SCALE 1 CACHE STRING "factor on every test's time limit")

function(qqo_test_properties out kind seconds)
  math(EXPR timeout "${seconds} * ${QQO_TEST_TIME_SCALE}")
  if(kind STREQUAL "client")
    set(props PROCESSORS 3 ENVIRONMENT LP_NUM_THREADS=2)
  elseif(kind STREQUAL "server")
    set(props PROCESSORS 2)
  elseif(kind STREQUAL "machine")
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    set(props PROCESSORS ${cores})
  elseif(kind STREQUAL "light")
    set(props PROCESSORS 1)
  else()
    message(FATAL_ERROR "qqo_test_properties: no kind ${kind}")
  endif()
  set(${out} ${props} TIMEOUT ${timeout} PARENT_SCOPE)
endfunction()
