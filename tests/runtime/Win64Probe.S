/* Routines in the Windows x64 convention that play module code in the bridge tests. */

        .section .rodata
        .balign 16
/* The values the probe puts into xmm6 to xmm15, 16 bytes each. */
probe_xmm_values:
        .quad 0x0606060606060606, 0x1606060606060606
        .quad 0x0707070707070707, 0x1707070707070707
        .quad 0x0808080808080808, 0x1808080808080808
        .quad 0x0909090909090909, 0x1909090909090909
        .quad 0x0a0a0a0a0a0a0a0a, 0x1a0a0a0a0a0a0a0a
        .quad 0x0b0b0b0b0b0b0b0b, 0x1b0b0b0b0b0b0b0b
        .quad 0x0c0c0c0c0c0c0c0c, 0x1c0c0c0c0c0c0c0c
        .quad 0x0d0d0d0d0d0d0d0d, 0x1d0d0d0d0d0d0d0d
        .quad 0x0e0e0e0e0e0e0e0e, 0x1e0e0e0e0e0e0e0e
        .quad 0x0f0f0f0f0f0f0f0f, 0x1f0f0f0f0f0f0f0f

        .text

.macro check_gpr reg, value, bit
        movabs  $\value, %rcx
        cmp     %rcx, \reg
        je      9f
        or      $\bit, %eax
9:
.endm

/* At the entry of a routine: jump to fail unless the stack is aligned as a Windows call leaves it, then
 * overwrite the 32-byte home area the caller must have reserved above the return address. */
.macro aligned_scribble_home fail
        lea     8(%rsp), %rax
        test    $15, %al
        jnz     \fail
        movq    $-1, 8(%rsp)
        movq    $-1, 16(%rsp)
        movq    $-1, 24(%rsp)
        movq    $-1, 32(%rsp)
.endm

.macro check_xmm reg, index, bit
        movdqa  probe_xmm_values+16*\index(%rip), %xmm0
        pcmpeqb \reg, %xmm0
        pmovmskb %xmm0, %ecx
        cmp     $0xffff, %ecx
        je      9f
        or      $\bit, %eax
9:
.endm

/*
 * uint64_t zelTestPreserveProbe(entry, const uint64_t args[4], uint64_t* result)
 * Loads known values into rbx, rbp, rdi, rsi, r12-r15 and xmm6-xmm15, calls entry (args[0..3]) as a module
 * would (aligned stack, 32-byte home area), stores the entry's rax in *result (when not null) and returns
 * the registers that came back changed: bit 0 rbx, 1 rbp, 2 rdi, 3 rsi, 4-7 r12-r15, 8-17 xmm6-xmm15.
 * Its own caller's registers are restored before it returns.
 */
        .globl  zelTestPreserveProbe
        .type   zelTestPreserveProbe, @function
zelTestPreserveProbe:
        push    %rbp
        push    %rbx
        push    %rdi
        push    %rsi
        push    %r12
        push    %r13
        push    %r14
        push    %r15
        /* 32 home area, 160 saved xmm6-xmm15, entry, result pointer, padding to a 16-byte aligned call */
        sub     $216, %rsp
        movdqu  %xmm6, 32(%rsp)
        movdqu  %xmm7, 48(%rsp)
        movdqu  %xmm8, 64(%rsp)
        movdqu  %xmm9, 80(%rsp)
        movdqu  %xmm10, 96(%rsp)
        movdqu  %xmm11, 112(%rsp)
        movdqu  %xmm12, 128(%rsp)
        movdqu  %xmm13, 144(%rsp)
        movdqu  %xmm14, 160(%rsp)
        movdqu  %xmm15, 176(%rsp)
        mov     %rcx, 192(%rsp)
        mov     %r8, 200(%rsp)
        mov     %rdx, %rax
        mov     (%rax), %rcx
        mov     8(%rax), %rdx
        mov     16(%rax), %r8
        mov     24(%rax), %r9
        movabs  $0x1111111111111111, %rbx
        movabs  $0x2222222222222222, %rbp
        movabs  $0x3333333333333333, %rdi
        movabs  $0x4444444444444444, %rsi
        movabs  $0x5555555555555555, %r12
        movabs  $0x6666666666666666, %r13
        movabs  $0x7777777777777777, %r14
        movabs  $0x8888888888888888, %r15
        movdqa  probe_xmm_values+0(%rip), %xmm6
        movdqa  probe_xmm_values+16(%rip), %xmm7
        movdqa  probe_xmm_values+32(%rip), %xmm8
        movdqa  probe_xmm_values+48(%rip), %xmm9
        movdqa  probe_xmm_values+64(%rip), %xmm10
        movdqa  probe_xmm_values+80(%rip), %xmm11
        movdqa  probe_xmm_values+96(%rip), %xmm12
        movdqa  probe_xmm_values+112(%rip), %xmm13
        movdqa  probe_xmm_values+128(%rip), %xmm14
        movdqa  probe_xmm_values+144(%rip), %xmm15
        call    *192(%rsp)
        mov     200(%rsp), %rcx
        test    %rcx, %rcx
        jz      1f
        mov     %rax, (%rcx)
1:
        xor     %eax, %eax
        check_gpr %rbx, 0x1111111111111111, 0x1
        check_gpr %rbp, 0x2222222222222222, 0x2
        check_gpr %rdi, 0x3333333333333333, 0x4
        check_gpr %rsi, 0x4444444444444444, 0x8
        check_gpr %r12, 0x5555555555555555, 0x10
        check_gpr %r13, 0x6666666666666666, 0x20
        check_gpr %r14, 0x7777777777777777, 0x40
        check_gpr %r15, 0x8888888888888888, 0x80
        check_xmm %xmm6, 0, 0x100
        check_xmm %xmm7, 1, 0x200
        check_xmm %xmm8, 2, 0x400
        check_xmm %xmm9, 3, 0x800
        check_xmm %xmm10, 4, 0x1000
        check_xmm %xmm11, 5, 0x2000
        check_xmm %xmm12, 6, 0x4000
        check_xmm %xmm13, 7, 0x8000
        check_xmm %xmm14, 8, 0x10000
        check_xmm %xmm15, 9, 0x20000
        movdqu  32(%rsp), %xmm6
        movdqu  48(%rsp), %xmm7
        movdqu  64(%rsp), %xmm8
        movdqu  80(%rsp), %xmm9
        movdqu  96(%rsp), %xmm10
        movdqu  112(%rsp), %xmm11
        movdqu  128(%rsp), %xmm12
        movdqu  144(%rsp), %xmm13
        movdqu  160(%rsp), %xmm14
        movdqu  176(%rsp), %xmm15
        add     $216, %rsp
        pop     %r15
        pop     %r14
        pop     %r13
        pop     %r12
        pop     %rsi
        pop     %rdi
        pop     %rbx
        pop     %rbp
        ret
        .size   zelTestPreserveProbe, .-zelTestPreserveProbe

/* An entry that breaks the convention (changes rbx, rdi, rsi, r12, xmm6, xmm15) and returns 5: the probe
 * must notice. */
        .globl  zelTestClobberingEntry
        .type   zelTestClobberingEntry, @function
zelTestClobberingEntry:
        xor     %ebx, %ebx
        xor     %edi, %edi
        xor     %esi, %esi
        xor     %r12d, %r12d
        pxor    %xmm6, %xmm6
        pxor    %xmm15, %xmm15
        mov     $5, %eax
        ret
        .size   zelTestClobberingEntry, .-zelTestClobberingEntry

/*
 * int zelTestModuleEntry(ZelParamBlock* block, int request): a module entry. Writes request into the
 * block's Status (offset 0x10), scribbles over its home area and returns request * 3 + 1 in eax with junk
 * in the upper half of rax; -1 when the stack was not aligned as a Windows call leaves it.
 */
        .globl  zelTestModuleEntry
        .type   zelTestModuleEntry, @function
zelTestModuleEntry:
        aligned_scribble_home 1f
        mov     %edx, 0x10(%rcx)
        lea     1(%rdx,%rdx,2), %ecx
        movabs  $0xdeadbeef00000000, %rax
        or      %rcx, %rax
        ret
1:
        mov     $-1, %eax
        ret
        .size   zelTestModuleEntry, .-zelTestModuleEntry

/* int zelTestImageEntry(void* base, uint32_t reason, void* reserved): stores reason (32 bits) at base and
 * reserved at base + 8, returns 1. */
        .globl  zelTestImageEntry
        .type   zelTestImageEntry, @function
zelTestImageEntry:
        mov     %edx, (%rcx)
        mov     %r8, 8(%rcx)
        mov     $1, %eax
        ret
        .size   zelTestImageEntry, .-zelTestImageEntry

/* uint32_t zelTestThreadRoutine(uint64_t* counter): a module thread routine. Scribbles over its home area,
 * adds 1 to *counter and returns 7; returns 99 when the stack was not aligned. */
        .globl  zelTestThreadRoutine
        .type   zelTestThreadRoutine, @function
zelTestThreadRoutine:
        aligned_scribble_home 1f
        lock incq (%rcx)
        mov     $7, %eax
        ret
1:
        mov     $99, %eax
        ret
        .size   zelTestThreadRoutine, .-zelTestThreadRoutine

        .section .note.GNU-stack,"",@progbits
