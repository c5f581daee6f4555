/* The executable's version record, read back from the file by GetFileVersionString.
 * 40 bytes, numbers little-endian:
 *    0  marker "ZRVERSIONREC"
 *   12  layout number 1 (16 bits), record size 40 (16 bits)
 *   16  file version: major, minor, release, build (16 bits each)
 *   24  product version, the same way
 *   32  check: the sum of bytes 0 to 31 (32 bits)
 *   36  four zero bytes
 * The check keeps any other occurrence of the marker in a file from passing as a record.
 *
 * The record is the description of an ELF note of its own ("ZRV", type 1): the linker puts
 * notes at the start of the file, so that a search from the start finds the record in the
 * first few kilobytes instead of somewhere in the middle of the program. */

#define ZR_FILE_MAJOR 1
#define ZR_FILE_MINOR 1
#define ZR_FILE_RELEASE 0
#define ZR_FILE_BUILD 0
#define ZR_PRODUCT_MAJOR 1
#define ZR_PRODUCT_MINOR 0
#define ZR_PRODUCT_RELEASE 0
#define ZR_PRODUCT_BUILD 0

#define ZR_LO(x) ((x)&0xFF)
#define ZR_HI(x) (((x) >> 8) & 0xFF)
#define ZR_U16(x) ZR_LO(x), ZR_HI(x)
#define ZR_BYTES(x) (ZR_LO(x) + ZR_HI(x))
#define ZR_SUM                                                                           \
    ('Z' + 'R' + 'V' + 'E' + 'R' + 'S' + 'I' + 'O' + 'N' + 'R' + 'E' + 'C' + 1 + 40 +    \
     ZR_BYTES(ZR_FILE_MAJOR) + ZR_BYTES(ZR_FILE_MINOR) + ZR_BYTES(ZR_FILE_RELEASE) +     \
     ZR_BYTES(ZR_FILE_BUILD) + ZR_BYTES(ZR_PRODUCT_MAJOR) + ZR_BYTES(ZR_PRODUCT_MINOR) + \
     ZR_BYTES(ZR_PRODUCT_RELEASE) + ZR_BYTES(ZR_PRODUCT_BUILD))

struct zr_version_note {
    unsigned int nameSize;
    unsigned int descriptionSize;
    unsigned int type;
    char name[4];
    unsigned char record[40];
};

/* The record's bytes, laid out as the table above gives them. */
/* clang-format off */
__attribute__((used, section(".note.zr.version"), aligned(4)))
const struct zr_version_note zr_version_record = {
    .nameSize = 4,
    .descriptionSize = 40,
    .type = 1,
    .name = "ZRV",
    .record = {
        'Z', 'R', 'V', 'E', 'R', 'S', 'I', 'O', 'N', 'R', 'E', 'C',
        ZR_U16(1), ZR_U16(40),
        ZR_U16(ZR_FILE_MAJOR), ZR_U16(ZR_FILE_MINOR), ZR_U16(ZR_FILE_RELEASE),
        ZR_U16(ZR_FILE_BUILD),
        ZR_U16(ZR_PRODUCT_MAJOR), ZR_U16(ZR_PRODUCT_MINOR), ZR_U16(ZR_PRODUCT_RELEASE),
        ZR_U16(ZR_PRODUCT_BUILD),
        ZR_LO(ZR_SUM), ZR_HI(ZR_SUM), 0, 0,
        0, 0, 0, 0,
    },
};
/* clang-format on */
