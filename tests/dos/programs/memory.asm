; Prints the largest block of conventional memory it could allocate, in KB,
; after giving back all of its own block but 4 KB.
        org     100h
        mov     sp, 1000h
        mov     ah, 4Ah
        mov     bx, 100h
        int     21h
        mov     ah, 48h
        mov     bx, 0FFFFh
        int     21h
        mov     ax, bx
        shr     ax, 6
        call    decimal
        mov     ax, 4C00h
        int     21h

; Prints AX in decimal.
decimal:
        xor     dx, dx
        mov     cx, 10
        div     cx
        push    dx
        or      ax, ax
        jz      .digit
        call    decimal
.digit: pop     dx
        add     dl, '0'
        mov     ah, 2
        int     21h
        ret
