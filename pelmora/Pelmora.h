#ifndef PELMORA_H
#define PELMORA_H
/*
 * Pelmora: the address-book library.
 *
 * It lists, reads and extends the address book files kept on the computer, and reads the
 * address book stored in the fax device over the network.
 *
 * Types and conventions of this interface
 *
 *   Handle        PELMData * is an opaque data handle made by PELMData_Create and freed by
 *                 PELMData_Delete. One handle is used by one thread at a time.
 *   Texts         const char * in UTF-8, ended by a NUL byte. Paths are absolute or relative
 *                 to the working folder; a path is used exactly as given.
 *   Returned text Texts returned by the library stay the library's: the caller never frees
 *                 them. Each stays valid until the next call of the same function on the same
 *                 thread (or until that thread ends).
 *   Records       Fixed-size byte records (sizes and offsets below), passed as void * to a
 *                 buffer of at least the record's size. Ids and counts are unsigned 16-bit
 *                 little-endian. A text field of n bytes holds UTF-16LE text ended by a NUL
 *                 unit inside the field (at most n/2 - 1 units); the bytes after the NUL unit
 *                 are zero in records the library writes. The PELM*Record structs below have
 *                 exactly these layouts (byte arrays only, no padding).
 *   Results       int32_t: 0 for success, else one of the PELM_ codes below. Any code other
 *                 than 0 (and the two device statuses) is a failure.
 *   Counts        int32_t, never negative.
 *
 * Where the library keeps things
 *
 *   Address book folder  $PELMORA_ADDRESS_BOOK_DIR when set, else $XDG_DATA_HOME/pelmora,
 *                        else $HOME/.local/share/pelmora. Address book files there end in
 *                        ".pab".
 *   Settings file        $PELMORA_SETTINGS when set, else $XDG_CONFIG_HOME/pelmora/settings.json,
 *                        else $HOME/.config/pelmora/settings.json. It names the device (address,
 *                        port, pinned certificate fingerprint) and the network time-out. The
 *                        pelmora-abook tool writes it ("pelmora-abook device setup").
 *
 * None of the functions throws, aborts or prints; they answer codes.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PELM_API __attribute__((visibility("default")))
#else
#define PELM_API
#endif

/* ---- Result codes ---------------------------------------------------------------------- */

#define PELM_OK                         0x00000000
#define PELM_ERR_TEXT_TOO_LONG          0x20000001 /* a text does not fit its record field */
#define PELM_ERR_INVALID_ARGUMENT       0x20000002 /* null handle or path, bad index, flags */
#define PELM_ERR_PASSWORD               0x20000003 /* wrong or missing device password */
#define PELM_ERR_NOT_ADDRESS_BOOK       0x20000004 /* foreign, corrupt or truncated file */
#define PELM_ERR_FILE                   0x20000005 /* the file cannot be opened or written */
#define PELM_ERR_BUSY                   0x20000006 /* another writer held the file too long */
#define PELM_ERR_NEWER_FORMAT           0x20000007 /* written by a newer library */
#define PELM_ERR_NO_NAME                0x20000008 /* an entry without a name */
#define PELM_ERR_NO_FAX_NUMBER          0x20000009 /* an entry without a fax number */
#define PELM_ERR_INVALID_TEXT           0x2000000A /* a text that is not valid UTF-8/UTF-16 */
#define PELM_ERR_FULL                   0x2000000B /* no free entry id is left in the file */
#define PELM_ERR_RESERVED_FAX_NUMBER    0x2000000C /* a person's fax number is PELM_GROUP_FAX_NUMBER */
#define PELM_ERR_EXISTS                 0x20000010 /* same name and fax number already there */
#define PELM_ERR_NO_DEVICE              0x20000011 /* no device is set up in the settings */
#define PELM_ERR_DEVICE_UNREACHABLE     0x20000012 /* no connection, or no answer in time */
#define PELM_ERR_DEVICE_CERTIFICATE     0x20000013 /* the device's certificate changed */
#define PELM_ERR_DEVICE_PROTOCOL        0x20000014 /* the device answered something else */
#define PELM_ERR_SETTINGS               0x20000015 /* the settings file is unreadable */
#define PELM_ERR_NO_MEMORY              0x20000016
#define PELM_ERR_DEVICE_NOT_READABLE    0x20000017 /* the device refuses to be read now */
#define PELM_ERR_DEVICE_LOCKED          0x20000018 /* too many wrong passwords: locked for now */

/* Device statuses answered by PelmDevice_GetStatus. */
#define PELM_STATUS_READABLE            0x21000001 /* the address book can be read */
#define PELM_STATUS_NOT_READABLE        0x21000002 /* reachable, but not readable now */

/* The read kind of PelmDevice_ReadData: the device's persons and groups. */
#define PELM_DEVICE_READ_ADDRESS_BOOK   23

/* ---- Records --------------------------------------------------------------------------- */

/* The text that readers show in place of a group's fax number, and so tell groups from
 * persons by; no person may have it as fax number. */
#define PELM_GROUP_FAX_NUMBER   "Group"

#define PELM_MYFAX_ENTRY_SIZE   960
#define PELM_MYFAX_GROUP_SIZE   152
#define PELM_FAX_ENTRY_SIZE     184
#define PELM_FAX_GROUP_SIZE     480

#define PELM_NAME_FIELD_SIZE      66  /* 32 units and the NUL unit */
#define PELM_FAX_FIELD_SIZE      102  /* 50 units */
#define PELM_COMPANY_FIELD_SIZE  130  /* 64 units */
#define PELM_NOTE_FIELD_SIZE     510  /* 254 units */

#define PELM_MYFAX_GROUP_MAX_MEMBERS  35   /* (152 - 82) / 2 */
#define PELM_FAX_GROUP_MAX_MEMBERS    205  /* (480 - 70) / 2 */

/* A person of an address book file. */
typedef struct PELMMyFaxRecord {
    uint8_t entryId[2];      /*   0 */
    uint8_t name[66];        /*   2 */
    uint8_t faxNumber[102];  /*  68 */
    uint8_t company[130];    /* 170 */
    uint8_t note[510];       /* 300 */
    uint8_t reserved1[6];    /* 810, zero */
    uint8_t timeWritten[8];  /* 816, signed 64-bit POSIX seconds, little-endian */
    uint8_t reserved2[136];  /* 824, zero */
} PELMMyFaxRecord;

/* A group of an address book file. Bytes 0-1 carry the group's own id (0 in records given
 * to the library); member ids are entry ids of persons of the same file. */
typedef struct PELMMyFaxGroupRecord {
    uint8_t groupId[2];      /*   0 */
    uint8_t name[66];        /*   2 */
    uint8_t reserved1[12];   /*  68, zero */
    uint8_t memberCount[2];  /*  80 */
    uint8_t memberIds[70];   /*  82, 35 ids */
} PELMMyFaxGroupRecord;

/* A person of the device's address book. */
typedef struct PELMFaxRecord {
    uint8_t entryId[2];      /*   0 */
    uint8_t name[66];        /*   2 */
    uint8_t faxNumber[102];  /*  68 */
    uint8_t reserved[14];    /* 170, zero */
} PELMFaxRecord;

/* A group of the device's address book; bytes 0-1 carry the group's own id. */
typedef struct PELMFaxGroupRecord {
    uint8_t groupId[2];      /*   0 */
    uint8_t name[66];        /*   2 */
    uint8_t memberCount[2];  /*  68 */
    uint8_t memberIds[410];  /*  70, 205 ids */
} PELMFaxGroupRecord;

/* The texts of a person of an address book file as a handle holds them after a read, for a
 * reader that wants them as UTF-8 rather than as a record's UTF-16 fields. Each text is given
 * by its first byte and its length in bytes and is not ended by a NUL byte; it is well-formed
 * UTF-8 without U+0000 and fits its record field, exactly the text that the record's field
 * of PELMData_GetAt_MyFax holds. An empty text has length 0 (its pointer may be NULL). */
typedef struct PELMMyFaxTexts {
    uint16_t entryId;
    int64_t timeWritten;     /* signed 64-bit POSIX seconds */
    const char *name;
    size_t nameLength;
    const char *faxNumber;
    size_t faxNumberLength;
    const char *company;
    size_t companyLength;
    const char *note;
    size_t noteLength;
} PELMMyFaxTexts;

/* ---- Data handles ---------------------------------------------------------------------- */

typedef struct PELMData PELMData;

/* A new empty handle, or NULL when there is no memory. */
PELM_API PELMData *PELMData_Create(void);
/* Frees the handle; NULL is ignored. */
PELM_API void PELMData_Delete(PELMData *handle);

/* Entries of each kind that the last read put into the handle; 0 for a NULL handle. */
PELM_API int32_t PELMData_GetCount_Fax(const PELMData *handle);
PELM_API int32_t PELMData_GetCount_FaxGroup(const PELMData *handle);
PELM_API int32_t PELMData_GetCount_MyFax(const PELMData *handle);
PELM_API int32_t PELMData_GetCount_MyFaxGroup(const PELMData *handle);

/* Copies entry `index` (from 0) into `record`, a buffer of at least the record's size.
 * PELM_ERR_INVALID_ARGUMENT for a NULL handle or buffer or an index out of range, in which
 * case the buffer is left alone. */
PELM_API int32_t PELMData_GetAt_Fax(const PELMData *handle, int32_t index, void *record);
PELM_API int32_t PELMData_GetAt_FaxGroup(const PELMData *handle, int32_t index, void *record);
PELM_API int32_t PELMData_GetAt_MyFax(const PELMData *handle, int32_t index, void *record);
PELM_API int32_t PELMData_GetAt_MyFaxGroup(const PELMData *handle, int32_t index, void *record);

/* The texts of person `index` (from 0), as PELMData_GetAt_MyFax would give them in its
 * record, without their change to UTF-16. The texts stay the handle's: they stay valid until
 * the next PelmGADFile_Read or PelmGADFile_ReadStreaming into the handle or until it is
 * deleted, and their bytes never change or move meanwhile. PELM_ERR_INVALID_ARGUMENT
 * for a NULL handle or `texts` or an index out of range, in which case `texts` is left alone. */
PELM_API int32_t PELMData_GetTexts_MyFax(const PELMData *handle, int32_t index, PELMMyFaxTexts *texts);

/* Takes `count` MyFax records (an array of count * PELM_MYFAX_ENTRY_SIZE bytes) into the
 * handle as entries to be stored by PelmGADFile_Add. Entry ids and reserved bytes of the
 * records are ignored. The records are checked first and nothing is taken when one fails:
 * PELM_ERR_NO_NAME for an empty name, PELM_ERR_NO_FAX_NUMBER for an empty fax number,
 * PELM_ERR_TEXT_TOO_LONG for a text field without its NUL unit, PELM_ERR_INVALID_TEXT for
 * text that is not well-formed UTF-16, PELM_ERR_RESERVED_FAX_NUMBER for the fax number
 * PELM_GROUP_FAX_NUMBER. The handle keeps what it took until it is deleted. */
PELM_API int32_t PELMData_Add_MyFax(PELMData *handle, int32_t count, const void *entries);

/* ---- Address book files ---------------------------------------------------------------- */

/* Absolute path of the address book folder (UTF-8, no trailing slash), made when missing;
 * NULL when no folder can be determined or made. */
PELM_API const char *PelmGADFile_GetFileDirectory(void);

/* The names of the address book files in that folder (regular files ending in ".pab",
 * symbolic links and hidden files left out), sorted, each followed by one U+0000: e.g.
 * "alpha.pab\0beta.pab\0". An empty folder gives "" (length 0). NULL when the folder cannot
 * be read. The buffer holds one more NUL after the list, so it is also ended by an empty
 * name. PelmGADFile_GetFileListLength answers the list's length in bytes, terminators
 * included (not the extra NUL), of the last list returned on this thread; -1 after NULL. */
PELM_API const char *PelmGADFile_GetFileList(void);
PELM_API int32_t PelmGADFile_GetFileListLength(void);

/* Reads the persons (MyFax entries, by entry id) and groups (MyFax groups, by group id) of
 * the file at `path` into the handle, replacing what an earlier read put there; on failure
 * the handle is unchanged. `flags` must be 0.
 * Failures: PELM_ERR_FILE (missing, unreadable), PELM_ERR_NOT_ADDRESS_BOOK (anything that is
 * not an address book, a damaged one included), PELM_ERR_NEWER_FORMAT, PELM_ERR_BUSY. */
PELM_API int32_t PelmGADFile_Read(const char *path, PELMData *handle, int32_t flags);

/* Persons of a PC address book as a read finds them: `count` persons (at least one), the
 * persons `first` .. `first + count - 1` as PELMData_GetTexts_MyFax will number them. */
typedef void (*PELMMyFaxTextsSink)(void *context, int32_t first, const PELMMyFaxTexts *persons, int32_t count);

/* PelmGADFile_Read that hands each person to `sink` as soon as the read has checked it, so
 * that a caller can work on the persons read so far while the rest of the file is read. The
 * checks, the result codes and the handle's content afterwards (on success and on failure)
 * are those of PelmGADFile_Read of the same file; `flags` must be 0, and a NULL `sink` makes
 * it PelmGADFile_Read.
 * `sink` is called on the calling thread, during the read, with `context` and every person the
 * read accepts, in order of entry id, each exactly once, in batches of at most 2048 persons;
 * every person is handed out before the call returns, groups are read after the last batch.
 * A person is handed out only after its texts passed the read's checks. The sink must not call
 * the library.
 * The `persons` array is valid only during the sink's call. The texts it points at are the
 * handle's, exactly those PELMData_GetTexts_MyFax gives afterwards: they are written once,
 * before their person is handed out, and stay valid, unchanged and in place until the next read
 * into the handle or until it is deleted, so that other threads may read them while the read
 * goes on and after it returned. That holds when the read fails too (a damaged entry after the
 * persons handed out, say): the handle then still shows what it showed before the call and
 * keeps the texts handed out unseen; the caller drops the persons it got. */
PELM_API int32_t PelmGADFile_ReadStreaming(const char *path, PELMData *handle, int32_t flags,
                                           PELMMyFaxTextsSink sink, void *context);

/* Stores every entry taken by PELMData_Add_MyFax into the existing file at `path`, all in
 * one transaction or none of them, each under a fresh entry id. `flags` must be 0. Entries
 * of the same call with the same name and fax number are one address, stored once.
 * PELM_ERR_EXISTS when an entry has the name and fax number of one already in the file;
 * nothing is stored then. Other failures as for Read,
 * and PELM_ERR_FULL. A handle with no entries to store gives PELM_ERR_INVALID_ARGUMENT. */
PELM_API int32_t PelmGADFile_Add(const char *path, PELMData *handle, int32_t flags);

/* ---- The device ------------------------------------------------------------------------ */

/* Makes the library ready: `reserved` must be NULL. Checks the settings file (a missing one
 * is fine: no device is set up). PELM_ERR_SETTINGS when it cannot be used. */
PELM_API int32_t Pelm_Initialize(const void *reserved);

/* The device URI of the print queue the caller serves. A vuruzodoz:// URI
 * (vuruzodoz://ADDRESS:PORT/?fingerprint=SHA256:...) names the device, with its pinned
 * certificate, that PelmDevice_GetStatus and PelmDevice_ReadData then ask instead of the one
 * in the settings (whose time-out still applies); NULL or a URI of another scheme goes back to
 * the settings' device. For the whole process, until the next call. PELM_ERR_INVALID_ARGUMENT
 * for a vuruzodoz:// URI that is not of that form (the settings' device is used then). */
PELM_API int32_t PelmDevice_SetPrinterDeviceURI(const char *deviceURI);

/* Asks the device named in the settings whether its address book can be read. Both
 * arguments must be NULL. PELM_STATUS_READABLE or PELM_STATUS_NOT_READABLE from the device;
 * failures: PELM_ERR_NO_DEVICE, PELM_ERR_DEVICE_UNREACHABLE (also when it does not answer
 * within the time-out), PELM_ERR_DEVICE_CERTIFICATE, PELM_ERR_DEVICE_PROTOCOL,
 * PELM_ERR_SETTINGS. */
PELM_API int32_t PelmDevice_GetStatus(const void *reserved1, void *reserved2);

/* Reads the device's persons (Fax entries) and groups (Fax groups) into the handle,
 * replacing what an earlier device read put there; on failure the handle is unchanged.
 * `reserved` must be NULL and `kind` PELM_DEVICE_READ_ADDRESS_BOOK. `password` is the
 * device password in UTF-8 (may be empty); it is sent only inside the TLS connection to the
 * pinned device and is not kept. PELM_ERR_PASSWORD when it is NULL or the device refuses
 * it; other failures as for PelmDevice_GetStatus, and PELM_ERR_DEVICE_NOT_READABLE. */
PELM_API int32_t PelmDevice_ReadData(const void *reserved, PELMData *handle, int32_t kind,
                                     const char *password);

#ifdef __cplusplus
}
#endif

#endif /* PELMORA_H */
