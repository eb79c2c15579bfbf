; Prints where it runs: its own path from the environment, then the current
; drive and folder. Then it "repairs itself": the last byte of its own file,
; the letter O, becomes R, through a read-write handle on that path.
        org     100h
        mov     es, [2Ch]
        xor     di, di
        xor     al, al
        mov     cx, 0FFFFh
.vars:  repne   scasb             ; past one string
        scasb                     ; an empty one ends them
        jne     .vars
        add     di, 2             ; the count
        mov     [pathAt], di
.print: mov     dl, [es:di]
        or      dl, dl
        jz      .printed
        mov     ah, 2
        int     21h
        inc     di
        jmp     .print
.printed:
        mov     ah, 2
        mov     dl, ' '
        int     21h
        mov     ah, 19h
        int     21h
        add     al, 'A'
        mov     dl, al
        mov     ah, 2
        int     21h
        mov     ah, 2
        mov     dl, ':'
        int     21h
        mov     dl, '\'
        int     21h
        mov     ah, 47h
        xor     dl, dl
        mov     si, folder
        int     21h
        mov     si, folder
.folder:
        lodsb
        or      al, al
        jz      .repair
        mov     dl, al
        mov     ah, 2
        int     21h
        jmp     .folder
.repair:
        push    ds
        push    es
        pop     ds
        mov     dx, [cs:pathAt]
        mov     ax, 3D02h
        int     21h
        pop     ds
        jc      .out
        mov     bx, ax
        mov     ax, 4202h
        mov     cx, 0FFFFh
        mov     dx, 0FFFFh
        int     21h
        mov     ah, 40h
        mov     cx, 1
        mov     dx, repaired
        int     21h
        mov     ah, 3Eh
        int     21h
.out:   mov     ax, 4C00h
        int     21h

pathAt  dw      0
repaired db     'R'
folder  times 64 db 0
        db      'O'
