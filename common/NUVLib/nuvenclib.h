#ifndef NUVENCLIB_H
#define NUVENCLIB_H
/*
 * The password byte codec: XOR with the 4-byte codec key, and Base64 both ways.
 *
 * Every function takes the input bytes, the input length, the output buffer, the out-length
 * (written by the function) and the output capacity, allocates nothing, writes no terminator
 * and never writes beyond the capacity. Statuses:
 *    0  success; the out-length holds the bytes written
 *   -1  a required pointer is missing
 *   -2  a length or capacity is out of range (decoder: also a length not a multiple of 4)
 *   -3  the capacity is too small; NuvBinToB64 and NuvB64ToBin then give the needed size in
 *       the out-length and write nothing, NuvEncrypt gives the bytes written so far
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The standard Base64 alphabet, in order (no terminator counted). */
extern const char B64CHR[64];
/* The 6-bit value of each 7-bit character code; 0xFF for every code outside the alphabet,
 * "=" and NUL included. */
extern const uint8_t B64TBL[128];

/* XOR with the key, byte i with key byte i mod 4; its own inverse. No size query. */
int32_t NuvEncrypt(const uint8_t *input, int32_t inputLength, uint8_t *output, int32_t *outputLength,
                   int32_t capacity);

/* Base64 with "=" padding. Capacity 0 with no output buffer asks for the needed size. */
int32_t NuvBinToB64(const uint8_t *input, int32_t inputLength, uint8_t *output, int32_t *outputLength,
                    int32_t capacity);

/* Base64 back to bytes. White space is skipped; characters outside the alphabet are not
 * rejected but take the value 0xFF; a "=" in the third or fourth place of a group ends the
 * decoding. Capacity 0 with no output buffer asks for the needed size. */
int32_t NuvB64ToBin(const uint8_t *input, int32_t inputLength, uint8_t *output, int32_t *outputLength,
                    int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
