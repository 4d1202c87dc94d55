/*
 * tarvo_records.h: the layout of the host's record buffers, as the tarvo plug-in reads and
 * writes them. Included by tarvo_host.h; a host fills its buffers at these offsets.
 *
 * Every record is a packed byte buffer with no alignment and no padding. The plug-in touches
 * only the fields below; every other byte of a record is the host's and is left as it is.
 *
 * Encodings (all multi-byte values little-endian, whatever the machine):
 *   REAL  8 bytes, IEEE 754 binary64.
 *   LONG  4 bytes, two's complement.
 *   DATE  4 bytes: day (1 byte), month (1 byte), year (2 bytes); four zero bytes are "no date".
 *         A date that names no real day of the years 1 to 32767 reads as no date.
 *   TEXT  WIDTH bytes holding at most WIDTH - 1 bytes of text and a NUL. The plug-in reads up
 *         to the first NUL (the whole field when there is none) and compares texts with
 *         trailing blanks ignored; it writes the text, a NUL, and zeros to the end of the
 *         field. Texts are bytes: no character set is assumed.
 *
 * For each field: TARVO_<RECORD>_<FIELD>_OFFSET (from the start of the record, in bytes) and
 * TARVO_<RECORD>_<FIELD>_WIDTH (in bytes), and one entry in TARVO_<RECORD>_FIELDS(X), which
 * calls X(record, Field, KIND, offset, width) for each field in offset order, so that a host
 * can build its own field table from the list:
 *
 *   #define ROW(rec, name, kind, off, width) {#rec "." #name, TARVO_KIND_##kind, off, width},
 *   static const struct field fields[] = {TARVO_MSP_FIELDS(ROW) TARVO_CMP_FIELDS(ROW)};
 */
#ifndef TARVO_RECORDS_H_
#define TARVO_RECORDS_H_

/* Field kinds, for the KIND argument of the lists. */
#define TARVO_KIND_TEXT 1
#define TARVO_KIND_REAL 2
#define TARVO_KIND_LONG 3
#define TARVO_KIND_DATE 4

/* Record sizes, in bytes: a buffer the host reports smaller makes TARVO return at once. */
#define TARVO_MSP_SIZE 200u
#define TARVO_CMP_SIZE 96u
#define TARVO_CPR_SIZE 216u
#define TARVO_TNM_SIZE 64u
#define TARVO_CEP_SIZE 33u
#define TARVO_TAB_N_SIZE 32u

/* MSP, the loan. Read; F_Ult_Int is written back when it held no date, Per_I when it was 0. */
#define TARVO_MSP_EMPLEADO_OFFSET 0u /* employee identifier */
#define TARVO_MSP_EMPLEADO_WIDTH 21u
#define TARVO_MSP_PRESTAMO_OFFSET 21u /* loan key */
#define TARVO_MSP_PRESTAMO_WIDTH 21u
#define TARVO_MSP_F_INI_INT_OFFSET 78u /* first interest date */
#define TARVO_MSP_F_INI_INT_WIDTH 4u
#define TARVO_MSP_MONTO_OFFSET 82u /* loan amount */
#define TARVO_MSP_MONTO_WIDTH 8u
#define TARVO_MSP_AMORTIZADO_OFFSET 98u /* principal total through the entry to charge */
#define TARVO_MSP_AMORTIZADO_WIDTH 8u
#define TARVO_MSP_TP_INT_OFFSET 127u /* interest mode: "A", "V" */
#define TARVO_MSP_TP_INT_WIDTH 2u
#define TARVO_MSP_TASA_INT_OFFSET 129u /* yearly interest rate, percent */
#define TARVO_MSP_TASA_INT_WIDTH 8u
#define TARVO_MSP_PER_I_OFFSET 145u /* interest period, days (written back) */
#define TARVO_MSP_PER_I_WIDTH 4u
#define TARVO_MSP_F_ULT_INT_OFFSET 161u /* last interest date (written back) */
#define TARVO_MSP_F_ULT_INT_WIDTH 4u
#define TARVO_MSP_TASA_ADIC_OFFSET 175u /* additional-charge rate */
#define TARVO_MSP_TASA_ADIC_WIDTH 8u
#define TARVO_MSP_BASE_INT_OFFSET 185u /* year basis: "J" actual days, else 360 */
#define TARVO_MSP_BASE_INT_WIDTH 2u

#define TARVO_MSP_FIELDS(X)                                                         \
  X(msp, Empleado, TEXT, TARVO_MSP_EMPLEADO_OFFSET, TARVO_MSP_EMPLEADO_WIDTH)       \
  X(msp, Prestamo, TEXT, TARVO_MSP_PRESTAMO_OFFSET, TARVO_MSP_PRESTAMO_WIDTH)       \
  X(msp, F_Ini_Int, DATE, TARVO_MSP_F_INI_INT_OFFSET, TARVO_MSP_F_INI_INT_WIDTH)    \
  X(msp, Monto, REAL, TARVO_MSP_MONTO_OFFSET, TARVO_MSP_MONTO_WIDTH)                \
  X(msp, Amortizado, REAL, TARVO_MSP_AMORTIZADO_OFFSET, TARVO_MSP_AMORTIZADO_WIDTH) \
  X(msp, Tp_Int, TEXT, TARVO_MSP_TP_INT_OFFSET, TARVO_MSP_TP_INT_WIDTH)             \
  X(msp, Tasa_Int, REAL, TARVO_MSP_TASA_INT_OFFSET, TARVO_MSP_TASA_INT_WIDTH)       \
  X(msp, Per_I, LONG, TARVO_MSP_PER_I_OFFSET, TARVO_MSP_PER_I_WIDTH)                \
  X(msp, F_Ult_Int, DATE, TARVO_MSP_F_ULT_INT_OFFSET, TARVO_MSP_F_ULT_INT_WIDTH)    \
  X(msp, Tasa_Adic, REAL, TARVO_MSP_TASA_ADIC_OFFSET, TARVO_MSP_TASA_ADIC_WIDTH)    \
  X(msp, Base_Int, TEXT, TARVO_MSP_BASE_INT_OFFSET, TARVO_MSP_BASE_INT_WIDTH)

/* CMP, the loan's concept configuration. Read only. */
#define TARVO_CMP_CPT_CUOTA_OFFSET 36u /* installment concept; also the balance concept */
#define TARVO_CMP_CPT_CUOTA_WIDTH 10u
#define TARVO_CMP_CPT_INT_OFFSET 46u /* interest concept */
#define TARVO_CMP_CPT_INT_WIDTH 5u
#define TARVO_CMP_DESC_SALDO_OFFSET 51u /* taken off the balance before interest */
#define TARVO_CMP_DESC_SALDO_WIDTH 8u
#define TARVO_CMP_CPT_ADIC_OFFSET 69u /* additional-charge concept */
#define TARVO_CMP_CPT_ADIC_WIDTH 13u
#define TARVO_CMP_MONTO_MIN_OFFSET 82u /* the charge applies above this loan amount */
#define TARVO_CMP_MONTO_MIN_WIDTH 8u

#define TARVO_CMP_FIELDS(X)                                                         \
  X(cmp, Cpt_Cuota, TEXT, TARVO_CMP_CPT_CUOTA_OFFSET, TARVO_CMP_CPT_CUOTA_WIDTH)    \
  X(cmp, Cpt_Int, TEXT, TARVO_CMP_CPT_INT_OFFSET, TARVO_CMP_CPT_INT_WIDTH)          \
  X(cmp, Desc_Saldo, REAL, TARVO_CMP_DESC_SALDO_OFFSET, TARVO_CMP_DESC_SALDO_WIDTH) \
  X(cmp, Cpt_Adic, TEXT, TARVO_CMP_CPT_ADIC_OFFSET, TARVO_CMP_CPT_ADIC_WIDTH)       \
  X(cmp, Monto_Min, REAL, TARVO_CMP_MONTO_MIN_OFFSET, TARVO_CMP_MONTO_MIN_WIDTH)

/* CPR, the payroll period. Read only. */
#define TARVO_CPR_F_INI_OFFSET 203u /* first day of the period */
#define TARVO_CPR_F_INI_WIDTH 4u
#define TARVO_CPR_F_FIN_OFFSET 207u /* last day of the period */
#define TARVO_CPR_F_FIN_WIDTH 4u

#define TARVO_CPR_FIELDS(X)                                          \
  X(cpr, F_Ini, DATE, TARVO_CPR_F_INI_OFFSET, TARVO_CPR_F_INI_WIDTH) \
  X(cpr, F_Fin, DATE, TARVO_CPR_F_FIN_OFFSET, TARVO_CPR_F_FIN_WIDTH)

/* TNM, the payroll type. Read only. */
#define TARVO_TNM_DIVISOR_OFFSET 36u /* divisor of the additional charge */
#define TARVO_TNM_DIVISOR_WIDTH 8u
#define TARVO_TNM_FACTOR_OFFSET 44u /* multiplier of the additional charge */
#define TARVO_TNM_FACTOR_WIDTH 8u
#define TARVO_TNM_MAX_DIAS_OFFSET 52u /* largest day count charged for one period */
#define TARVO_TNM_MAX_DIAS_WIDTH 8u

#define TARVO_TNM_FIELDS(X)                                                \
  X(tnm, Divisor, REAL, TARVO_TNM_DIVISOR_OFFSET, TARVO_TNM_DIVISOR_WIDTH) \
  X(tnm, Factor, REAL, TARVO_TNM_FACTOR_OFFSET, TARVO_TNM_FACTOR_WIDTH)    \
  X(tnm, Max_Dias, REAL, TARVO_TNM_MAX_DIAS_OFFSET, TARVO_TNM_MAX_DIAS_WIDTH)

/* CEP, one entry of the amortization schedule file, keyed CEP:CEPLLAVE = (Prestamo,
   Secuencia). The host fills the buffer on each read; the plug-in writes the loan key into it
   before positioning. Secuencia is the host's second key part: the plug-in never reads it. */
#define TARVO_CEP_PRESTAMO_OFFSET 0u /* loan key of the entry, at most 12 bytes */
#define TARVO_CEP_PRESTAMO_WIDTH 13u
#define TARVO_CEP_SECUENCIA_OFFSET 13u /* order within the loan */
#define TARVO_CEP_SECUENCIA_WIDTH 4u
#define TARVO_CEP_CAPITAL_OFFSET 17u /* principal part of the entry */
#define TARVO_CEP_CAPITAL_WIDTH 8u
#define TARVO_CEP_CUOTA_OFFSET 25u /* installment amount of the entry */
#define TARVO_CEP_CUOTA_WIDTH 8u

#define TARVO_CEP_FIELDS(X)                                                      \
  X(cep, Prestamo, TEXT, TARVO_CEP_PRESTAMO_OFFSET, TARVO_CEP_PRESTAMO_WIDTH)    \
  X(cep, Secuencia, LONG, TARVO_CEP_SECUENCIA_OFFSET, TARVO_CEP_SECUENCIA_WIDTH) \
  X(cep, Capital, REAL, TARVO_CEP_CAPITAL_OFFSET, TARVO_CEP_CAPITAL_WIDTH)       \
  X(cep, Cuota, REAL, TARVO_CEP_CUOTA_OFFSET, TARVO_CEP_CUOTA_WIDTH)

/* One row of GLO:TAB_N, the concept table. The plug-in writes these two fields into the row
   buffer and then appends it; the other bytes keep what the buffer held. */
#define TARVO_TAB_N_CONCEPTO_OFFSET 0u /* concept code, at most 4 bytes */
#define TARVO_TAB_N_CONCEPTO_WIDTH 5u
#define TARVO_TAB_N_VALOR_OFFSET 13u /* amount */
#define TARVO_TAB_N_VALOR_WIDTH 8u

#define TARVO_TAB_N_FIELDS(X)                                                       \
  X(tab_n, Concepto, TEXT, TARVO_TAB_N_CONCEPTO_OFFSET, TARVO_TAB_N_CONCEPTO_WIDTH) \
  X(tab_n, Valor, REAL, TARVO_TAB_N_VALOR_OFFSET, TARVO_TAB_N_VALOR_WIDTH)

#endif /* TARVO_RECORDS_H_ */
