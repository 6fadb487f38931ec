/* A native script library (x86-64 Windows DLL). Its arguments come from the guest stack:
   they are the fifth and later arguments, two guest words in each. */
__declspec(dllexport) unsigned long long korv_sum(unsigned long long r1, unsigned long long r2,
                                                  unsigned long long r3, unsigned long long r4,
                                                  unsigned long long w01, unsigned long long w23)
{
    (void)r1, (void)r2, (void)r3, (void)r4;
    return (w01 & 0xFFFFFFFFu) + (w01 >> 32) + (w23 & 0xFFFFFFFFu) + (w23 >> 32);
}
