# The marker that cmake/PadStub.cmake writes into the last bytes of every padded stub, right
# before the 8-byte prefix. mksfx accepts as a stub only a file that ends with it, so a file
# given to --stub by mistake is refused instead of making a broken installer. Exactly 16
# printable bytes, never the local-header signature.
set(SFX_STUB_MARKER "[sfxkit stub v1]")
