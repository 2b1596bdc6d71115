# Runs PROGRAM with ARGUMENTS and fails unless it ends with exit code EXPECTED.
separate_arguments(arguments UNIX_COMMAND "${ARGUMENTS}")
execute_process(COMMAND "${PROGRAM}" ${arguments} RESULT_VARIABLE result)
if(NOT result STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENTS} ended with ${result}, not ${EXPECTED}")
endif()
