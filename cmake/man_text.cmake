# Renders a manual page as plain text: cmake -DMANDOC=... -DPAGE=... -DOUTPUT=... -P man_text.cmake
# mandoc's ASCII output marks bold and underlined words by overstriking (a character, a
# backspace, a character); a text file for Windows keeps only the characters.
execute_process(COMMAND ${MANDOC} -Tascii -O width=78 ${PAGE} OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc failed on ${PAGE}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
file(WRITE ${OUTPUT} "${text}")
