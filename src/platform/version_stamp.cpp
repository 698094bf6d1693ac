// Linked into every executable: the file version text in a section of its own,
// where ReadVersionStamp finds it again.
#ifndef QVX_FILE_VERSION
#define QVX_FILE_VERSION ""
#endif
__attribute__((used, section(".qvx_version"))) const char kQvxFileVersion[] = QVX_FILE_VERSION;
