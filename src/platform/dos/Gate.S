// The switch between the program's segment and the WorkSegment.
//
// runInWorkSegment(segment) runs engineEntry with SS = DS = ES = the
// WorkSegment and the stack at the block's top, so the engine reaches its
// window and tables with ordinary near pointers. Each callback the engine
// makes goes through a thunk that switches back to the program's segment
// and to the program's stack below the point where runInWorkSegment was
// called (nothing of the program is live there), calls gateRead or
// gateWrite with the buffer's offset and count, and switches back. The
// saved stack pointers live in the program's segment and are reached
// through CS, which is the program's segment in both worlds.
//
// The compiler's 16-bit code uses the 32-bit calling convention: 32-bit
// return addresses (calll/retl), arguments on the stack, result in EAX,
// EBX/ESI/EDI/EBP kept by the callee. The thunks use only EAX, ECX, EDX
// and the segment registers.
  .code16

  .data
  .p2align 2
programEsp: .long 0
engineEsp: .long 0
workSegment: .word 0

  .text
  .globl runInWorkSegment
runInWorkSegment:
  pushl %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movw 20(%esp), %ax
  movl %esp, %cs:programEsp
  movw %ax, %cs:workSegment
  cli
  movw %ax, %ss
  movl $0xFFF0, %esp
  sti
  movw %ax, %ds
  movw %ax, %es
  pushl $0                  // the WorkSegment's address in its own segment
  calll engineEntry
  movw %cs, %dx
  cli
  movw %dx, %ss
  movl %cs:programEsp, %esp
  sti
  movw %dx, %ds
  movw %dx, %es
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  retl

  .globl engineReadThunk
engineReadThunk:
  movl $gateRead, %ecx
  jmp callback

  .globl engineWriteThunk
engineWriteThunk:
  movl $gateWrite, %ecx

// On the engine's stack: return address, context, buffer, count.
callback:
  movl 8(%esp), %eax
  movl 12(%esp), %edx
  movl %esp, %cs:engineEsp
  cli
  pushw %cs
  popw %ss
  movl %cs:programEsp, %esp
  sti
  pushw %cs
  popw %ds
  pushw %cs
  popw %es
  pushl %edx
  pushl %eax
  calll *%ecx
  movw %cs:workSegment, %cx
  cli
  movw %cx, %ss
  movl %cs:engineEsp, %esp
  sti
  movw %cx, %ds
  movw %cx, %es
  retl
