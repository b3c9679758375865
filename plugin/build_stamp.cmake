# Writes build_stamp.h: the source revision (7 characters, "0000000" outside a git checkout)
# and the time of the build (hours:minutes, UTC). Run at every build; the file is rewritten
# only when its text changes.
execute_process(COMMAND git rev-parse --short=7 HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR NOT revision MATCHES "^[0-9a-f]+$")
  set(revision "0000000")
endif()
string(SUBSTRING "${revision}0000000" 0 7 revision)
string(TIMESTAMP now "%H:%M" UTC)
set(text "// Generated at build time.\n#pragma once\n#define BUILD_REVISION \"${revision}\"\n#define BUILD_TIME \"${now}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUT} "${text}")
endif()
