# Runs PROGRAM with OPTION and writes what it prints to OUTPUT (the build's way to make
# the manual page and the bash completion): cmake -DPROGRAM=... -DOPTION=... -DOUTPUT=... -P
execute_process(COMMAND ${PROGRAM} ${OPTION} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT}.part)
    message(FATAL_ERROR "${PROGRAM} ${OPTION} failed: ${result}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
