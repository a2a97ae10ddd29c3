# Copies src/mysql alone into WORK, configures and builds the consumer program against it
# and runs it; then checks that a detail header is out of a program's reach.
#   cmake -DSOURCE=<project>/src/mysql -DCONSUMER=<this folder> -DWORK=<dir> [-DCXX=...] -P
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE} DESTINATION ${WORK})
file(COPY ${CONSUMER}/CMakeLists.txt ${CONSUMER}/consumer.cpp ${CONSUMER}/internal_probe.cpp
     DESTINATION ${WORK}/consumer)

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/consumer -B ${WORK}/build -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DMYSQL_LIBRARY_DIR=${WORK}/mysql
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the copied library failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build -j 4 --target consumer
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the copied library and its consumer failed:\n${out}")
endif()

execute_process(COMMAND ${WORK}/build/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(expected "sql: unknown driver \"postgres\" (forgotten import?)
invalid DSN: network address not terminated (missing closing brace)
opened 1
unsigned 1
")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "the consumer said (status ${rc}):\n${out}${err}\nexpected:\n${expected}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target internal_probe
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "a program could include mysql/session/pool.h")
endif()
if(NOT out MATCHES "mysql/session/pool.h")
  message(FATAL_ERROR "the detail header failed for another reason:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "src/mysql builds alone; its consumer sees only the public headers")
