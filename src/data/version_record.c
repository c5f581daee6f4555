/* The executable's version record: a marker followed by the fixed file
 * version (1.1.0.0) and product version (1.0.0.0) as four 16-bit numbers
 * each, little-endian. GetFileVersionString finds it by the marker. */
__attribute__((used, aligned(8))) const unsigned char zr_version_record[32] = {
    'Z', 'R', 'V', 'E', 'R', 'S', 'I', 'O', 'N', 'R', 'E', 'C', 0, 0, 0, 0,
    1, 0, 1, 0, 0, 0, 0, 0, /* file version 1.1.0.0 */
    1, 0, 0, 0, 0, 0, 0, 0, /* product version 1.0.0.0 */
};
