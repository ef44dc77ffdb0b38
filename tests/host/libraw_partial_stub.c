/* A library that offers only part of LibRaw's entry points: the binding must
   report it as incomplete instead of calling through a null pointer. */
__attribute__((visibility("default"))) void *libraw_init(unsigned flags)
{
    (void)flags;
    return 0;
}
