; Console order: every DOS output call and BIOS teletype interleaved, with
; an attribute write (INT 10h/09h) that a pipe never shows; exit code 7.
        org     100h
        mov     ah, 09h
        mov     dx, text
        int     21h
        mov     ax, 0E31h         ; teletype '1'
        int     10h
        mov     ah, 02h
        mov     dl, '2'
        int     21h
        mov     ax, 0E33h
        int     10h
        mov     ah, 06h
        mov     dl, '4'
        int     21h
        mov     ax, 0958h         ; 'X' with an attribute, 3 times
        mov     bx, 001Eh
        mov     cx, 3
        int     10h
        mov     ah, 40h
        mov     bx, 1
        mov     cx, 7
        mov     dx, handleText
        int     21h
        mov     ax, 0E0Dh
        int     10h
        mov     ax, 0E0Ah
        int     10h
        mov     ax, 4C07h
        int     21h
text    db      'Hello', 13, 10, '$'
handleText db   '5', 7, 'six', 13, 10
