# Resources of the job-queue program: the texts of the queue window's rows.
string 30115 "Printing"
string 30117 "Deleting"
string 30118 "Processing"
string 30119 "Pause"
string 30121 "Printing(Restart)"
string 30122 "Printer error"
string 30123 "%d of %d Pages"
