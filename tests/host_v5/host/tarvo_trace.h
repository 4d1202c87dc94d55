/*
 * tarvo_trace.h: the working record and the locals of one call of TARVO, as the call leaves
 * them; the plug-in hands them to the host's optional trace entry (tarvo_host.trace) just
 * before it returns. Included by tarvo_host.h.
 *
 * Every field is defined once, as one line of the two lists below, in the order of the struct.
 * A line has one of three kinds:
 *
 *   WHOLE(c_name, Name)                 a 32-bit whole number: int32_t c_name
 *   REAL(c_name, Name)                  a binary64 real: double c_name
 *   TEXT(c_name, Name, chars, initial)  a text of at most chars characters, NUL-terminated:
 *                                       char c_name[chars + 1]
 *
 * c_name is the member of struct tarvo_trace; Name is the field as the procedure calls it
 * (the working record's Dias, the local Loc:Saldo), which is also its name in the JSON that the
 * command-line host writes. As a call starts, whole and real fields are 0 and a text holds
 * initial. A host that prints or stores traces can expand the lists with macros of its own,
 * for example
 *
 *   #define PRINT_WHOLE(c_name, Name) printf(#Name " %d\n", (int)t->c_name);
 *
 * The struct is part of the ABI: a new field goes at the end of the locals and comes with a new
 * TARVO_HOST_ABI_VERSION.
 */
#ifndef TARVO_TRACE_H_
#define TARVO_TRACE_H_

#include <stdint.h>

/* The working record. */
#define TARVO_TRACE_WORK(WHOLE, REAL, TEXT)                                            \
  WHOLE(dias, Dias)             /* day count of the period */                          \
  REAL(dias_int, DiasInt)       /* days of interest */                                 \
  REAL(base_anio, BaseAnio)     /* days of the interest year: 360, 365, 366 */         \
  REAL(factor, Factor)          /* rate share for the days of interest */              \
  REAL(cuota, Cuota)            /* installment found in the schedule */                \
  REAL(saldo_bruto, SaldoBruto) /* balance as the elapsed-day method fetched it */     \
  WHOLE(dias_exc, DiasExc)      /* extra days when the period ends in late February */ \
  REAL(fin_int, FinInt)         /* last day of interest, as a day number */            \
  REAL(cap_acum, CapAcum)       /* running total of principal in the schedule walk */

/* The locals. */
#define TARVO_TRACE_LOCALS(WHOLE, REAL, TEXT)                                                 \
  REAL(saldo, Saldo)                   /* Loc:Saldo, the loan balance */                      \
  REAL(interes, Interes)               /* Loc:Interes */                                      \
  REAL(cargo, Cargo)                   /* Loc:Cargo */                                        \
  TEXT(tp_calc_int, TpCalcInt, 4, "")  /* Loc:TpCalcInt, the interest method setting */       \
  TEXT(debug_int, DebugInt, 4, "    ") /* Loc:DebugInt, exactly 4 characters, blank-padded */ \
  WHOLE(int_due, IntDue)    /* 1 once the elapsed-day interest passed its due test, else 0 */ \
  WHOLE(entradas, Entradas) /* schedule entries of the loan the walk read */                  \
  REAL(cuota_entrada, CuotaEntrada) /* CEP:Cuota of the entry the walk chose */               \
  REAL(saldo_cuota, SaldoCuota)     /* the balance the installment was capped with */         \
  WHOLE(metodo_int, MetodoInt)      /* interest method run: 0 none, 1 period, 2 elapsed */    \
  REAL(saldo_int, SaldoInt)         /* the interest base: Loc:Saldo times Factor */           \
  REAL(interes_bruto, InteresBruto) /* Round(SaldoInt x Factor), before anything else */      \
  REAL(rebaja_v, RebajaV)           /* what mode V took off the period interest */            \
  WHOLE(motivo_cuota, MotivoCuota)  /* TARVO_REASON_* of the installment */                   \
  WHOLE(motivo_int, MotivoInt)      /* TARVO_REASON_* of the interest */                      \
  WHOLE(motivo_adic, MotivoAdic)    /* TARVO_REASON_* of the additional charge */

/* Why each concept was or was not posted: the value of MotivoCuota, MotivoInt and
 * MotivoAdic. Each line is REASON(NAME, value, key, words): TARVO_REASON_NAME is the value,
 * key a stable token for machine output, words what a person reads. A concept's reason is
 * 0 until the call decides it; every call that is not refused decides all three. */
#define TARVO_TRACE_REASONS(REASON)                                                              \
  REASON(NOT_REACHED, 0, "not_reached", "not reached")                                           \
  REASON(CHARGED, 1, "charged", "charged")                                                       \
  REASON(BALANCE_NOT_POSITIVE, 2, "balance_not_positive", "the balance is not positive")         \
  REASON(NO_ENTRY, 3, "no_entry", "no schedule entry reaches the amortized principal")           \
  REASON(ENTRY_NOT_POSITIVE, 4, "entry_not_positive",                                            \
         "the chosen entry's installment is 0 or less")                                          \
  REASON(NO_INTEREST, 5, "no_interest", "the loan bears no interest")                            \
  REASON(CONCEPT_BLANK, 6, "concept_blank", "the concept is blank")                              \
  REASON(NOT_DUE, 7, "not_due", "the interest is not yet due")                                   \
  REASON(NO_LAST_DATE, 8, "no_last_date", "the loan has no last interest date")                  \
  REASON(NOT_POSITIVE, 9, "not_positive", "the amount came to 0 or less")                        \
  REASON(NO_RATE, 10, "no_rate", "the additional rate is not above 0")                           \
  REASON(NOT_ABOVE_MINIMUM, 11, "not_above_minimum", "the loan amount is not above the minimum") \
  REASON(NOT_FINITE, 12, "not_finite", "the amount is not a finite number")

#define TARVO_TRACE_REASON_ENUM_(NAME, value, key, words) TARVO_REASON_##NAME = value,
enum tarvo_reason { TARVO_TRACE_REASONS(TARVO_TRACE_REASON_ENUM_) };
#undef TARVO_TRACE_REASON_ENUM_

#define TARVO_TRACE_MEMBER_WHOLE_(c_name, Name) int32_t c_name;
#define TARVO_TRACE_MEMBER_REAL_(c_name, Name) double c_name;
#define TARVO_TRACE_MEMBER_TEXT_(c_name, Name, chars, initial) char c_name[(chars) + 1];

typedef struct tarvo_trace {
  TARVO_TRACE_WORK(TARVO_TRACE_MEMBER_WHOLE_, TARVO_TRACE_MEMBER_REAL_, TARVO_TRACE_MEMBER_TEXT_)
  TARVO_TRACE_LOCALS(TARVO_TRACE_MEMBER_WHOLE_, TARVO_TRACE_MEMBER_REAL_, TARVO_TRACE_MEMBER_TEXT_)
} tarvo_trace;

#undef TARVO_TRACE_MEMBER_WHOLE_
#undef TARVO_TRACE_MEMBER_REAL_
#undef TARVO_TRACE_MEMBER_TEXT_

#endif /* TARVO_TRACE_H_ */
