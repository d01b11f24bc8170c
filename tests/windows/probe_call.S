/* 32-bit Windows: calls a function with N 32-bit stack arguments and records
 * the stack pointer and the callee-saved registers around the call.
 *
 *   int32_t norvik_probe_call(const void* function, const uint32_t* args, uint32_t count);
 *
 * The arguments are pushed right to left, as both __stdcall and __cdecl do;
 * ebx, esi, edi and ebp are loaded with marker values just before the call.
 * norvik_probe_state receives: the stack pointer just before the call, the
 * stack pointer just after it, and ebx, esi, edi, ebp after it. A __stdcall
 * function leaves the stack pointer 4 * count above where it was; a function
 * that keeps its promises leaves the four registers as they were.
 */
    .text
    .globl _norvik_probe_call
_norvik_probe_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax          /* function */
    movl %eax, probe_function
    movl 24(%esp), %esi          /* args */
    movl 28(%esp), %ecx          /* count */
    movl %esp, probe_saved_esp
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, _norvik_probe_state
    movl $0x0B0B0B0B, %ebx
    movl $0x05150515, %esi
    movl $0x0D1D0D1D, %edi
    movl $0x0E0B0E0B, %ebp
    call *probe_function
    movl %esp, _norvik_probe_state + 4
    movl %ebx, _norvik_probe_state + 8
    movl %esi, _norvik_probe_state + 12
    movl %edi, _norvik_probe_state + 16
    movl %ebp, _norvik_probe_state + 20
    movl probe_saved_esp, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .data
    .p2align 2
    .globl _norvik_probe_state
_norvik_probe_state:
    .long 0, 0, 0, 0, 0, 0
probe_function:
    .long 0
probe_saved_esp:
    .long 0
