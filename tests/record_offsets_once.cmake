# Fails when a record field's offset is typed anywhere but in the C header's field lists
# (host/tarvo_records.h): a field descriptor made from a number, a C host's buffer addressed
# at a number, or an assert that states an offset again. Every other file takes a field's
# offset from the lists (TARVO_<RECORD>_FIELDS, TARVO_<RECORD>_<FIELD>_OFFSET) or from the
# descriptors derived from them (host/msp.h, ...), so that moving a field is one line.
set(pattern "(Text|Real|Long|Date)Field *\\{ *[0-9]")
string(APPEND pattern "|\\b(msp|cmp|cpr|tnm|cep|row|tab_n_row) *\\+ *[0-9]")
string(APPEND pattern "|\\.offset *== *[0-9]")
execute_process(
  COMMAND git grep -nE "${pattern}" -- "*.cpp" "*.h" "*.c" ":!host/tarvo_records.h"
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE found
  RESULT_VARIABLE rc)
if(rc EQUAL 0)
  message(FATAL_ERROR "record offsets typed outside host/tarvo_records.h:\n${found}")
elseif(NOT rc EQUAL 1)
  message(FATAL_ERROR "git grep failed (${rc}) in ${SOURCE_DIR}")
endif()
